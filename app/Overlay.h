#pragma once
// The 2D overlay: 0..100 on both axes, origin at the top left. Every overlay
// (FPS line, profiler, console) is drawn between begin2D and end2D.

void begin2D();
void end2D();

// Step 1 of renderFrame: counts the frame, recomputes the FPS value once a
// second has passed.
void updateFps();
// Step 4 of renderFrame: refreshes the FPS text when AppState.drawFps is set
// and draws it.
void drawFpsLine();

// The FPS state, for tests.
float currentFps();
const char* fpsText();
