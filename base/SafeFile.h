#pragma once
// Writing a file so that nothing is lost: the bytes go to a temporary file
// beside the target, are flushed to the disk, and only then take the target's
// name. A full disk, a killed program or a failed write leaves the old file
// (or no file) in place, never half a file; the temporary is removed on
// every failure. Every file the viewer and its tools write goes through here.
#include <cstdio>
#include <functional>
#include <string>

enum class ExistingFile {
    Keep,     // a file already under the target name is never replaced
    Replace,  // it is replaced whole (a regular file only; its permissions stay)
};

// Gives the finished `temporary` the name `target`. With Keep the move fails
// ("the file exists") when the target exists, atomically: nothing can take
// the name between a check and the move. On failure `error` says why (no line
// end) and the temporary is left for the caller to remove.
bool placeFile(const std::string& temporary, const std::string& target, ExistingFile existing, std::string& error);

// Writes `target` through a temporary file in its directory: `fill` writes the
// contents into the open stream (false, with `error` set, to give up); the
// stream is then flushed and synced and the file placed as above. On failure
// `error` says why and nothing is left behind; a write the system refused
// gives the system's reason ("No space left on device", "File too large").
// A file-size limit (ulimit -f) is such a refusal: see ignoreFileSizeSignal.
using FillFile = std::function<bool(std::FILE* file, std::string& error)>;
bool writeFileSafely(const std::string& target, ExistingFile existing, const FillFile& fill, std::string& error);

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the program (and leaves the temporary behind). Ignored, the
// write fails with EFBIG instead and is handled as a full disk. Sets the
// signal to be ignored unless the program has a handler of its own; every
// writeFileSafely calls it, and a program calls it at start so that its
// other writes (a log file) are covered too.
void ignoreFileSizeSignal();

// The directory part of a path ("." for a bare name).
std::string directoryOf(const std::string& path);
