#pragma once
// Pictures of the frame. A request is served in the frame's overlay pass,
// from the buffer the next swap shows: the Screenshot key takes the frame as
// shown, console included; the command screenshot, typed at the open console
// or run from a script, takes the view without the console (read just before
// the console is drawn), with every other overlay the user switched on.
#include <string>

enum class ScreenshotView {
    AsShown,         // at the end of the overlay pass
    WithoutConsole,  // after the other overlays, before the console
};

// `fileName` is the PNG to write (as typed, ".png" included). Refused with an
// "ERROR: " line when a file of that name exists. Every request made before a
// frame is served from that frame, at the point of its view (written in the
// frames after it, one a frame).
void requestScreenshot(const std::string& fileName, ScreenshotView view = ScreenshotView::AsShown);
// The next free shotNNNN.png in the working directory.
void requestNextScreenshot();
// Called at both points of the overlay pass: reads the frame once for the
// requests waiting for this point, and writes one file a frame (the oldest
// request whose frame is read), so that no frame takes longer than one
// screenshot however many were asked for; nothing when none waits. Every
// file shows the frame that followed its request.
void captureRequestedScreenshot(ScreenshotView point);
// At exit: writes every request whose frame is read, and says which were
// asked for too late to get a frame.
void writeWaitingScreenshots();

// The first shotNNNN.png (0000 .. 9999) that neither exists nor is requested;
// "" when all are taken.
std::string nextFreeShotName();
