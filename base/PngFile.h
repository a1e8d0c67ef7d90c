#pragma once
// The one PNG writer (libpng): screenshots, the asset generator's contact
// sheet and the importer's preview. GL-free.
#include <cstdio>
#include <string>

// Writes `width` x `height` pixels of `channels` bytes each (1 grey, 2 grey
// and alpha, 3 RGB, 4 RGBA; rows top first) as an 8-bit PNG into an open
// stream. On failure `error` says why (no line end).
bool writePng(std::FILE* file, int width, int height, int channels, const unsigned char* pixels, std::string& error);

// Writes RGB pixels to `path` through base/SafeFile.h: a file already there
// is never replaced ("the file exists") and a failed write leaves nothing.
bool writePngFile(const std::string& path, int width, int height, const unsigned char* rgb, std::string& error);

// Reads a PNG back as 8-bit RGB; for tests and checks.
bool readPngFile(const std::string& path, int& width, int& height, std::string& rgb);
