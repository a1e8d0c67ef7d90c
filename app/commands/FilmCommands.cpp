// Films of the flight, and ending the program from a script: a script that
// ends in "flightfilm ..." and "quit" makes a film without anyone at the
// window.
#include <string>

#include "app/AppState.h"
#include "app/Film.h"
#include "app/commands/CommandShapes.h"
#include "console/Console.h"

namespace {

FunctionCommand cmdflightfilm("flightfilm",
                              {{"sFilename", Console::ParamString},
                               {"iWidth", Console::ParamInt},
                               {"iHeight", Console::ParamInt},
                               {"iFramesPerSecond", Console::ParamInt}},
                              [](std::string* p) { makeFilm({p[0], toInt(p[1]), toInt(p[2]), toInt(p[3])}); });

// As the Quit key: the program ends after the current frame; a script
// that says so runs no further line.
FunctionCommand cmdquit("quit", {}, [](std::string*) {
    AppState.quit = true;
    Console::StopScripts();
});

}  // namespace
