#pragma once
// The program's spine: start-up, the frame loop and the exit sequence.

bool startup();
void updateFrame();
void renderFrame();
void shutdown();

// One pass of the frame loop (profile counters, camera clamp, update, cull,
// render, overlays).
void runFramePass();

// Clamps AppState.camera to the terrain and keeps it one unit above ground.
void clampCameraToTerrain();

// The program entry: startup, the frame loop, the exit sequence. Always 0.
int runApplication();
