#pragma once
// The program's spine: start-up, the frame loop and the exit sequence.

bool startup();
void updateFrame();
void renderFrame();
void shutdown();

// One pass of the frame loop (profile counters, camera clamp, update, cull,
// render, overlays).
void runFramePass();

// The tracks and places loaded for the current map, drawn on its ground.
void drawLoadedTracks();

// Clamps AppState.camera to the terrain and keeps it one unit above ground.
void clampCameraToTerrain();

// The program entry: the command line (scripts to run after autoexec.csf,
// --help), startup, the frame loop, the exit sequence. Always 0.
int runApplication(int argc = 0, const char* const* argv = nullptr);
