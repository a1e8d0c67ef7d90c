#pragma once
// Opening the files the viewer reads. A name typed into the console or
// written in a script may name a FIFO, a directory or a device: opening a
// FIFO for reading waits for a writer that never comes, and a device can
// stream without end. Every reader therefore opens through here, and only a
// regular file (or a symbolic link to one) is handed back.
#include <cstdio>
#include <memory>
#include <streambuf>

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
