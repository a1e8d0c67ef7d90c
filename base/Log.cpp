/*
 * Splits printed text into the lines of a ring and copies it to an optional mirror file.
 */
#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Log {

namespace {

FILE* mirrorFile() {
    // Opened at the first print; a failed open is remembered as null and not tried again.
    static FILE* file = [] {
        const char* path = std::getenv("VELN_LOG");
        return (path && *path) ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

}  // namespace

// Built on first use: commands print from static constructors in any order.
Ring& ring() {
    static Ring r;
    return r;
}

void Print(std::string_view text) {
    Ring& r = ring();
    for (char c : text) {
        if (c == '\n') {
            r.currentLine = (r.currentLine + 1) % LineCount;
            // After a wrap this slot still holds the oldest line, which new text would otherwise
            // extend.
            r.lines[r.currentLine].clear();
        } else {
            r.lines[r.currentLine] += c;
        }
    }
    if (FILE* mirror = mirrorFile()) {
        std::fwrite(text.data(), 1, text.size(), mirror);
        if (text.find('\n') != std::string_view::npos) std::fflush(mirror);
    }
}

void Printf(std::size_t bufferSize, const char* format, ...) {
    if (bufferSize == 0) return;
    std::vector<char> buffer(bufferSize);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer.data(), bufferSize, format, args);
    va_end(args);
    Print(buffer.data());
}

const std::string& RecentLine(unsigned n) {
    Ring& r = ring();
    // Adding LineCount first keeps the unsigned sum from going below zero: currentLine 0 and n 0
    // give 199.
    return r.lines[(r.currentLine + LineCount - 1 - n % LineCount) % LineCount];
}

}  // namespace Log
