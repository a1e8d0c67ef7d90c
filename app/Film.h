#pragma once
// A film of the current flight (AppState.flight): every frame drawn at a
// fixed time step into a framebuffer of the film's own size, with the levels
// settled for each frame at a pixel bound of 1 px at that size and without
// the overlays, then written as H.264 in an MP4 (video/Mp4Encoder) or, for a
// name ending in "/", as a folder of numbered PNG frames (base/PngFile).
// Encoding and writing run on a thread beside the drawing. The build's
// progress bar shows how far it is and the time left; Quit stops it. The
// film is written whole or not at all: a stop, a refused write or a full
// disk leaves nothing under its name (base/SafeFile).
#include <string>

// The bounds of a film's frame, and of its rate.
constexpr int kLeastFilmSide = 16;
constexpr int kMostFilmWidth = 3840;
constexpr int kMostFilmHeight = 2160;
constexpr int kMostFramesPerSecond = 120;
// Frame names hold five digits.
constexpr long long kMostFilmFrames = 99999;

struct FilmRequest {
    std::string name;  // as typed: "NAME.mp4", or "FOLDER/" for PNG frames
    int width = 0;
    int height = 0;
    int framesPerSecond = 0;
};

// Films the flight as asked; every outcome is one console line (the film
// written, or why not). True when the film was written.
bool makeFilm(const FilmRequest& request);

// GL-free parts, for the tests.

// A film of a folder of PNG frames ("NAME/"), or of an MP4 ("NAME.mp4").
bool filmIsFolder(const std::string& name);
// The "ERROR: " line refusing the request's name, size or rate, or "".
std::string filmRequestRefusal(const FilmRequest& request);
// Frames of a flight of `seconds` at `framesPerSecond`: one every
// 1 / framesPerSecond from the start, the last before the flight's end
// (at least one).
long long filmFrameCount(double seconds, int framesPerSecond);
// The flight time of frame `index`.
double filmFrameSeconds(long long index, int framesPerSecond);
// "frame00042.png".
std::string filmFrameName(long long index);
// Memory a film of this size holds while it is made: the framebuffer and
// pixel buffers, the frames queued for the encoding thread and the encoder
// (MP4) or the PNG writer's picture.
double filmMemoryBytes(int width, int height, bool folder);
// The largest size of the request's shape (even sides for an MP4) whose
// film fits in `roomBytes`; false when none of at least kLeastFilmSide does.
bool filmSizeThatFits(int width, int height, bool folder, double roomBytes, int& fitWidth, int& fitHeight);
