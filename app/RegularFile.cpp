/*
 * Opens a file by descriptor, rejects what is not a regular file and hands back an owning FILE
 * handle, with helpers to measure and stream what is left in it.
 */
#include "app/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle openRegularFile(const char* path, OpenResult* why) {
    auto fail = [why](OpenResult reason) {
        if (why) *why = reason;
        return FileHandle();
    };
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(OpenResult::CannotOpen);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(OpenResult::NotRegular);
    }
    // Regular files ignore O_NONBLOCK; cleared all the same so that the
    // stream reads as any other.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE owns the descriptor and fclose closes it; until then each failure path
    // must close it itself.
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return fail(OpenResult::CannotOpen);
    }
    if (why) *why = OpenResult::Opened;
    return FileHandle(file);
}

long long bytesLeft(FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return 0;
    long position = std::ftell(file);
    if (position < 0) return 0;
    // A position at or past the end gives 0; size 100 at position 40 gives 60.
    return info.st_size > position ? static_cast<long long>(info.st_size - position) : 0;
}

FileReadBuffer::int_type FileReadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (got == 0) return traits_type::eof();
    // The get area covers just the bytes read, so a short last read exposes no stale ones.
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
}
