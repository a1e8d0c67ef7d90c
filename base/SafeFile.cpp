#include "base/SafeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string systemError() { return errno ? std::strerror(errno) : "unknown error"; }

}  // namespace

void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

bool placeFile(const std::string& temporary, const std::string& target, ExistingFile existing, std::string& error) {
    errno = 0;
    if (existing == ExistingFile::Keep) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) {
            error = "the file exists";
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = systemError();
            return false;
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing
        // name as atomically, then the temporary name goes.
        if (::link(temporary.c_str(), target.c_str()) != 0) {
            error = errno == EEXIST ? "the file exists" : systemError();
            return false;
        }
        ::unlink(temporary.c_str());
        return true;
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            error = "it is not a regular file";
            return false;
        }
        ::chmod(temporary.c_str(), info.st_mode & 07777);
    }
    errno = 0;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = systemError();
        return false;
    }
    return true;
}

bool writeFileSafely(const std::string& target, ExistingFile existing, const FillFile& fill, std::string& error) {
    ignoreFileSizeSignal();
    std::string temporary = directoryOf(target) + "/.veln-write-XXXXXX";
    errno = 0;
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = systemError();
        return false;
    }
    // mkstemp makes the file for its owner only; a finished file gets the
    // permissions any new file of this process would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = systemError();
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    errno = 0;
    bool ok = fill(file, error);
    // A writer stopped by a refused write names it in its own words ("Write
    // Error" from libpng) or not at all; the system's reason says what to do.
    if (!ok && std::ferror(file) && errno != 0) error = systemError();
    // A full disk shows at the flush or the close, not always in the writer.
    errno = 0;
    if (std::fflush(file) != 0 || fsync(fd) != 0) {
        if (ok) error = systemError();
        ok = false;
    }
    errno = 0;
    if (std::fclose(file) != 0 && ok) {
        error = systemError();
        ok = false;
    }
    if (ok) ok = placeFile(temporary, target, existing, error);
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
