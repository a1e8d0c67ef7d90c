#pragma once
// The system's log: a ring of the last 200 lines, the one path every part of
// the program prints through. The console shows the ring and names the same
// operation Console::Print; code below the console prints here directly.
#include <cstddef>
#include <string>
#include <string_view>

namespace Log {

constexpr unsigned LineCount = 200;

struct Ring {
    std::string lines[LineCount];
    unsigned currentLine = 0;  // the line being written
};
Ring& ring();

// Appends `text`; every "\n" finishes the current line. A text without a
// line end continues the current line. When VELN_LOG names a file, every
// text is appended to it too, flushed at each line end.
void Print(std::string_view text);

// A message formatted into a buffer of `bufferSize` bytes and cut at its end,
// as the fixed-size message buffers of the original system cut them (most are
// 50 bytes: 49 characters and the terminator).
void Printf(std::size_t bufferSize, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The n-th newest finished line (0 = newest).
const std::string& RecentLine(unsigned n);

}  // namespace Log
