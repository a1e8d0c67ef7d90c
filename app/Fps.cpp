// Placeholder until the FPS line is built: counts nothing, draws nothing.
#include "app/Overlay.h"

void updateFps() {}
void drawFpsLine() {}
float currentFps() { return 0; }
const char* fpsText() { return "Fps: measuring"; }
