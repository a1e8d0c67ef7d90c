#include "base/SafeFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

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

Placement placeFile(const std::string& temporary, const std::string& target, ExistingFile existing,
                    std::string& error) {
    errno = 0;
    if (existing == ExistingFile::Keep) {
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return Placement::Placed;
        if (errno == EEXIST) {
            error = "the file exists";
            return Placement::TargetExists;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            error = systemError();
            return Placement::Failed;
        }
        // A file system without RENAME_NOREPLACE: link() refuses an existing
        // name as atomically, then the temporary name goes.
        errno = 0;
        if (::link(temporary.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) {
                error = "the file exists";
                return Placement::TargetExists;
            }
            error = systemError();
            return Placement::Failed;
        }
        ::unlink(temporary.c_str());
        return Placement::Placed;
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            error = "it is not a regular file";
            return Placement::TargetNotRegular;
        }
        ::chmod(temporary.c_str(), info.st_mode & 07777);
    }
    errno = 0;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = systemError();
        return Placement::Failed;
    }
    return Placement::Placed;
}

bool fillAndClose(std::FILE* file, const FillFile& fill, std::string& error) {
    // The first failure names the cause; the stream is closed in any case.
    std::string cause;
    errno = 0;
    bool ok = fill(file, cause);
    // A writer stopped by a refused write names it in its own words or not
    // at all; the system's reason says what to do.
    if (!ok && (cause.empty() || std::ferror(file)) && errno) cause = std::strerror(errno);
    // A full disk shows at the flush or the close, not always in the writer.
    errno = 0;
    if (std::fflush(file) != 0 || ::fsync(fileno(file)) != 0) {
        if (cause.empty()) cause = systemError();
        ok = false;
    }
    errno = 0;
    if (std::fclose(file) != 0) {
        if (cause.empty()) cause = systemError();
        ok = false;
    }
    if (!ok) error = cause.empty() ? "unknown error" : cause;
    return ok;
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
    bool ok = fillAndClose(file, fill, error);
    if (ok) ok = placeFile(temporary, target, existing, error) == Placement::Placed;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool makeTemporaryFolder(const std::string& target, std::string& folder, std::string& error) {
    std::string name = target;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    folder = directoryOf(name) + "/.veln-folder-XXXXXX";
    errno = 0;
    if (!::mkdtemp(folder.data())) {
        error = systemError();
        folder.clear();
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(folder.c_str(), 0777 & ~mask);
    return true;
}

void removeTemporaryFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
