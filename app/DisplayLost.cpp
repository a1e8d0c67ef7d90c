#include "app/DisplayLost.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Xlib's own handler calls exit() from inside whatever call noticed the lost
// connection, in the middle of a frame: static destructors then run while
// the frame's objects still point into them, and the GL objects they release
// belong to a display that is gone. There is nothing left to show or save,
// so say why and leave at once.
int onDisplayLost(Display*) {
    std::printf("ERROR: Lost the connection to the X display, exiting!\n");
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void InstallDisplayLostHandler() { XSetIOErrorHandler(onDisplayLost); }
