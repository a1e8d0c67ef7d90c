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

// What became of a file placeFile was given. The two refusals are told apart
// so that a caller can word them in its own terms (the importer names its
// --overwrite option and the kind of file in the way).
enum class Placement {
    Placed,
    TargetExists,      // Keep, and something already has the target's name
    TargetNotRegular,  // Replace, and the name holds a directory, FIFO, device...
    Failed,            // the system refused the move
};

// Gives the finished `temporary` the name `target`. With Keep the move fails
// ("the file exists") when the target exists, atomically: nothing can take
// the name between a check and the move. Anything but Placed sets `error`
// (no line end) and leaves the temporary for the caller to remove.
Placement placeFile(const std::string& temporary, const std::string& target, ExistingFile existing,
                    std::string& error);

// Writes the contents of a file into the open stream; false to give up, with
// `error` set (or left empty when errno tells the cause).
using FillFile = std::function<bool(std::FILE* file, std::string& error)>;

// Runs `fill` on a stream opened for writing, then flushes it, syncs it to
// the disk and closes it, whatever happened. True when every step worked;
// otherwise `error` says why (a full disk often shows only at the flush).
bool fillAndClose(std::FILE* file, const FillFile& fill, std::string& error);

// Writes `target` through a temporary file in its directory: `fill` writes the
// contents as above and the file is placed as above. On failure `error` says
// why and nothing is left behind; a write the system refused gives the
// system's reason ("No space left on device", "File too large"). A file-size
// limit (ulimit -f) is such a refusal: see ignoreFileSizeSignal.
bool writeFileSafely(const std::string& target, ExistingFile existing, const FillFile& fill, std::string& error);

// A write past the process's file-size limit raises SIGXFSZ, whose default
// action ends the program (and leaves the temporary behind). Ignored, the
// write fails with EFBIG instead and is handled as a full disk. Sets the
// signal to be ignored unless the program has a handler of its own; every
// writeFileSafely calls it, and a program calls it at start so that its
// other writes (a log file) are covered too.
void ignoreFileSizeSignal();

// A folder written whole or not at all (a sequence of frames): its files
// are written into a temporary folder beside `target`, which placeFile
// then gives the target's name (ExistingFile::Keep: an existing name is
// never taken over). Makes the temporary folder, with the permissions a new
// folder of this process would get; false with `error` set when it cannot.
bool makeTemporaryFolder(const std::string& target, std::string& folder, std::string& error);
// Removes a temporary folder and every file in it (it holds no folders).
void removeTemporaryFolder(const std::string& folder);

// The directory part of a path ("." for a bare name).
std::string directoryOf(const std::string& path);
