#pragma once
// What the program does when the X connection breaks (the X server ended or
// the display was closed under it). Kept apart from Window.cpp because Xlib's
// names (Window, Display, None, ...) clash with ours.

// Replaces Xlib's default handler: one line on standard output, then the
// process ends with exit code 1 without running static destructors.
void InstallDisplayLostHandler();
