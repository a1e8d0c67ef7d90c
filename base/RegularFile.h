#pragma once
// Opening the files the viewer reads. A name typed into the console or
// written in a script may name a FIFO, a directory or a device: opening a
// FIFO for reading waits for a writer that never comes, and a device can
// stream without end. Every reader therefore opens through here, and only a
// regular file (or a symbolic link to one) is handed back.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <streambuf>
#include <string>

enum class OpenResult { Opened, CannotOpen, NotRegular };

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// The file opened for reading, or null with the reason in `why`. The name is
// opened without waiting (O_NONBLOCK) and the descriptor itself is examined,
// so a file swapped for a FIFO between a check and the open cannot block.
FileHandle openRegularFile(const char* path, OpenResult* why = nullptr);

// Bytes from the current position to the end of an opened regular file.
long long bytesLeft(FILE* file);

// True when an opened file is a regular file (not a pipe or a device).
bool isRegularOpenFile(FILE* file);

// Reads [offset, offset + size) of an opened file into `out` without moving
// its position, so that several threads may read one file at once. Returns
// the bytes read: fewer only where the file ends or a read fails.
std::size_t readFileAt(FILE* file, void* out, std::size_t size, long long offset);

// The file behind an opened file (device and inode), whatever name reached it.
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
FileIdentity fileIdentity(FILE* file);

// True when something (of any kind, a dangling link included) has this name.
bool nameExists(const std::string& path);

// True when the name leads (through links) to a regular file.
bool namesRegularFile(const std::string& path);

// The size of the regular file under this very name (a link is not
// followed), or -1 when the name holds something else or nothing.
long long ownRegularFileSize(const std::string& path);

// A read-only stream buffer over an opened file, for readers that take a
// std::istream. The file stays owned by the caller.
class FileReadBuffer : public std::streambuf {
public:
    explicit FileReadBuffer(FILE* file) : file_(file) {}

protected:
    int_type underflow() override;

private:
    FILE* file_;
    char buffer_[4096];
};
