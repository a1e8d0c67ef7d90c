#include "TempFiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vimport {

namespace {

// A run writes a heightmap, a base map and a preview, plus whatever outputs
// are added; 32 leaves room. PATH_MAX on Linux is 4096.
constexpr int kMaxTempFiles = 32;
constexpr size_t kMaxTempPath = 4096;

// Written only outside the handler; a slot's path is complete before its
// flag is raised, and the flag is lowered before the slot is reused.
char tempPaths[kMaxTempFiles][kMaxTempPath];
volatile sig_atomic_t slotInUse[kMaxTempFiles];

// Only async-signal-safe calls: unlink, sigaction (through SA_RESETHAND)
// and raise. The raised signal stays blocked until the handler returns, and
// then takes its default action.
extern "C" void removeTempFilesAndDie(int signal) {
    for (int i = 0; i < kMaxTempFiles; ++i)
        if (slotInUse[i]) ::unlink(tempPaths[i]);
    ::raise(signal);
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

int slotOf(const std::string& absolutePath) {
    for (int i = 0; i < kMaxTempFiles; ++i)
        if (slotInUse[i] && absolutePath == tempPaths[i]) return i;
    return -1;
}

// A temporary's name is the target's with this between it and the PID, and
// kSuffix after: "NAME.veln-import-PID.part".
const char* const kInfix = ".veln-import-";
const char* const kSuffix = ".part";

// The mark: an extended attribute no other program sets, with this value.
const char* const kMarkName = "user.veln-import";
const char kMarkValue[] = "temporary";

// The PID of "NAME.veln-import-PID.part", or 0 when `entry` is not a
// temporary of `name`.
long tempOwner(const std::string& entry, const std::string& name) {
    const std::string prefix = name + kInfix, suffix = kSuffix;
    if (entry.size() <= prefix.size() + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        !entry.ends_with(suffix))
        return 0;
    const std::string digits = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    if (digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::strtol(digits.c_str(), nullptr, 10);
}

// The mark on a file, read without following a link.
bool carriesMark(const std::string& path) {
    char value[sizeof kMarkValue] = {};
    ssize_t got = ::lgetxattr(path.c_str(), kMarkName, value, sizeof value);
    return got == ssize_t(sizeof kMarkValue - 1) && std::memcmp(value, kMarkValue, sizeof kMarkValue - 1) == 0;
}

bool processRuns(long pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

std::string tempNameFor(const std::string& target) {
    return target + kInfix + std::to_string(::getpid()) + kSuffix;
}

bool markTempFile(int fd) { return ::fsetxattr(fd, kMarkName, kMarkValue, sizeof kMarkValue - 1, 0) == 0; }

void unmarkTempFile(const std::string& path) { ::lremovexattr(path.c_str(), kMarkName); }

bool rememberTempFile(const std::string& path) {
    std::string full = absolute(path);
    if (full.size() >= kMaxTempPath) return false;
    for (int i = 0; i < kMaxTempFiles; ++i) {
        if (slotInUse[i]) continue;
        std::memcpy(tempPaths[i], full.c_str(), full.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slotInUse[i] = 1;
        return true;
    }
    return false;
}

void forgetTempFile(const std::string& path) {
    int slot = slotOf(absolute(path));
    if (slot >= 0) slotInUse[slot] = 0;
}

void removeTempFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = removeTempFilesAndDie;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESETHAND;
    // A signal ignored from the start (a background job's SIGINT, nohup)
    // stays ignored, as the shell meant.
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void removeStaleTempFiles(const std::string& target) {
    std::filesystem::path t(target);
    std::string dir = t.has_parent_path() ? t.parent_path().string() : ".";
    std::string name = t.filename().string();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        long pid = tempOwner(e->d_name, name);
        if (pid == 0) continue;
        std::string path = (std::filesystem::path(dir) / e->d_name).string();
        bool stale = pid == ::getpid() ? slotOf(absolute(path)) < 0 : !processRuns(pid);
        struct stat st;
        if (stale && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            carriesMark(path))
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace vimport
