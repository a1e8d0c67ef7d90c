#pragma once
// Pictures of the frame as shown, overlays and console included. A request
// (command screenshot, or the Screenshot key) is served at the end of the
// frame's overlay pass, from the buffer the next swap shows.
#include <string>

// `fileName` is the PNG to write (as typed, ".png" included). Refused with an
// "ERROR: " line when a file of that name exists. Every request made before a
// frame is served from that frame.
void requestScreenshot(const std::string& fileName);
// The next free shotNNNN.png in the working directory.
void requestNextScreenshot();
// Reads the frame and writes the requested files; nothing when none is asked.
void captureRequestedScreenshot();

// The first shotNNNN.png (0000 .. 9999) that neither exists nor is requested;
// "" when all are taken.
std::string nextFreeShotName();
