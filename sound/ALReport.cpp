/*
 * Fetches and clears OpenAL's error flag, so a failure is logged once, under the first call name
 * reported after it.
 */
#include "sound/ALReport.h"

#include <string>

#include <AL/al.h>

#include "base/Log.h"

bool reportALError(const char* call) {
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) return false;
    const ALchar* text = alGetString(error);
    Log::Print(std::string("ERROR: OpenAL ") + (text ? text : "error") + " in " + call + "\n");
    return true;
}
