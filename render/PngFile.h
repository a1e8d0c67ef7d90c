#pragma once
// Writes 8-bit RGB images as PNG through libpng. GL-free.
#include <string>

// Writes `width` x `height` RGB pixels (rows top first, 3 bytes a pixel) to
// `path` through a temporary file in the same directory, then links it to
// `path`, so that a file already there is never replaced and a failed write
// leaves nothing behind. On failure `error` says why (no line end).
bool writePngFile(const std::string& path, int width, int height, const unsigned char* rgb, std::string& error);

// Reads a PNG written by writePngFile (8-bit RGB) back; for tests and checks.
bool readPngFile(const std::string& path, int& width, int& height, std::string& rgb);
