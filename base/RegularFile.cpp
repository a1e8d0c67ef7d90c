/*
 * Opens files for reading and answers questions about them by open stream or by name. The stream
 * functions ask the descriptor, so renaming or replacing the file's name does not change which
 * file they describe. The name functions differ in links: lstat looks at the link itself, stat at
 * what it leads to. readFileAt bypasses the stream's buffer and position, while bytesLeft and
 * FileReadBuffer depend on that position.
 */
#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    FILE* file = fdopen(fd, "rb");
    // fdopen takes over the descriptor only on success, so it is closed here by hand.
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
    // ftell allows for bytes the stream has buffered; the descriptor's own offset may be further
    // on.
    long position = std::ftell(file);
    if (position < 0) return 0;
    return info.st_size > position ? static_cast<long long>(info.st_size - position) : 0;
}

bool isRegularOpenFile(FILE* file) {
    struct stat info {};
    return file && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
}

std::size_t readFileAt(FILE* file, void* out, std::size_t size, long long offset) {
    const int fd = fileno(file);
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // A short read is continued: after 60 of 100 bytes, the next call asks for 40 at offset +
        // 60.
        const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

FileIdentity fileIdentity(FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) return {};
    return {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

bool nameExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool namesRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

long long ownRegularFileSize(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

FileReadBuffer::int_type FileReadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    // The end of the file and a read error both end the input here.
    if (got == 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    // to_int_type keeps a 0xFF byte distinct from eof.
    return traits_type::to_int_type(*gptr());
}
