/*
 * Makes a directory in the cgroup file system, which the kernel turns into a memory group, and
 * drives it by reading and writing the small files inside. The constructor tries v2 first and v1
 * second, and leaves dir_ empty when neither works. After that dir_ tells whether there is a
 * group, and v2_ picks the file names the other methods use. Processes join by pid and must have
 * left before the destructor can remove the directory.
 */
#include "support/MemoryGroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace test {

namespace {

// Gives the first line, or an empty string when the file cannot be read. The callers take empty as
// "not enabled" or "unknown".
std::string readWord(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

bool writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    // The kernel refuses a value at the write itself, so the buffer must go out before the stream
    // state says anything.
    out.flush();
    return bool(out);
}

// The group path of this process in the v2 hierarchy ("0::") or in v1's
// memory hierarchy.
bool ownGroup(bool v2, std::string& path) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // A line reads hierarchy:controllers:path. "4:memory:/user" splits into "4", "memory" and
        // "/user", and later colons stay in the path.
        size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string hierarchy = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
        // The added commas make the match cover a whole controller name, at either end of the list
        // too.
        bool memory = ("," + controllers + ",").find(",memory,") != std::string::npos;
        if ((v2 && hierarchy == "0" && controllers.empty()) || (!v2 && memory)) {
            path = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

MemoryGroup::MemoryGroup(double limitBytes) {
    // The pid separates test processes running together, and the counter separates groups made
    // within one process.
    static int serial = 0;
    const std::string name = "veln-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    const std::string limit = std::to_string(static_cast<long long>(limitBytes));
    std::error_code ec;
    std::string path;
    // v2: the memory controller must be on for the children of our group.
    fs::path mount = fs::exists("/sys/fs/cgroup/cgroup.controllers", ec) ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified";
    if (ownGroup(true, path) && fs::exists(mount / "cgroup.controllers", ec)) {
        // The leading slash is dropped because joining an absolute path would replace the mount.
        // "/a/b" becomes mount/a/b, and the root "/" becomes the mount itself.
        fs::path parent = mount / path.substr(path.find_first_not_of('/') == std::string::npos ? path.size() : 1);
        std::string enabled = readWord(parent / "cgroup.subtree_control");
        if (enabled.find("memory") == std::string::npos) writeText(parent / "cgroup.subtree_control", "+memory");
        // Read again after the write, since the kernel may have refused it. What it lists now
        // decides.
        enabled = readWord(parent / "cgroup.subtree_control");
        fs::path dir = parent / name;
        if (enabled.find("memory") != std::string::npos && fs::create_directory(dir, ec)) {
            if (writeText(dir / "memory.max", limit)) {
                if (fs::exists(dir / "memory.swap.max", ec)) writeText(dir / "memory.swap.max", "0");
                dir_ = dir;
                v2_ = true;
            } else {
                // A group without its limit is of no use to a test. Removing it leaves dir_ empty,
                // so v1 is tried next.
                fs::remove(dir, ec);
            }
        }
    }
    if (dir_.empty() && ownGroup(false, path)) {
        fs::path dir = fs::path("/sys/fs/cgroup/memory") / path.substr(path.empty() ? 0 : 1) / name;
        if (fs::create_directory(dir, ec)) {
            // No swap to escape to: memsw is set when the kernel keeps it.
            if (writeText(dir / "memory.limit_in_bytes", limit)) {
                // Set after the memory limit, because the kernel refuses a memsw limit below it.
                // With both equal nothing is left for swap.
                if (fs::exists(dir / "memory.memsw.limit_in_bytes", ec)) writeText(dir / "memory.memsw.limit_in_bytes", limit);
                dir_ = dir;
            } else {
                fs::remove(dir, ec);
            }
        }
    }
    if (dir_.empty()) {
        whyNot_ = "no memory control group could be made here (needs cgroup v2 with the memory controller or "
                  "v1's memory hierarchy, writable: run as root on a machine that has one)";
        return;
    }
    procs_ = (dir_ / "cgroup.procs").string();
}

MemoryGroup::~MemoryGroup() {
    if (dir_.empty()) return;
    // The kernel takes the directory once the last process has left.
    for (int tries = 0; tries < 200; ++tries) {
        // A plain rmdir is enough, as the control files vanish with the group. It fails while a
        // process is still inside, so it is tried for about two seconds.
        if (rmdir(dir_.c_str()) == 0 || errno == ENOENT) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool MemoryGroup::enter(pid_t pid) const {
    return made() && writeText(procs_, std::to_string(pid));
}

bool MemoryGroup::setLimit(double limitBytes) const {
    const std::string limit = std::to_string(static_cast<long long>(limitBytes));
    return made() && writeText(dir_ / (v2_ ? "memory.max" : "memory.limit_in_bytes"), limit);
}

double MemoryGroup::usageBytes() const {
    if (!made()) return -1;
    std::string text = readWord(dir_ / (v2_ ? "memory.current" : "memory.usage_in_bytes"));
    return text.empty() ? -1 : std::stod(text);
}

double MemoryGroup::peakBytes() const {
    if (!made()) return -1;
    // A kernel that has no peak file gives an empty read, and so -1.
    std::string text = readWord(dir_ / (v2_ ? "memory.peak" : "memory.max_usage_in_bytes"));
    return text.empty() ? -1 : std::stod(text);
}

double MemoryGroup::anonBytes() const {
    if (!made()) return -1;
    std::ifstream in(dir_ / "memory.stat");
    std::string key;
    double value = 0;
    const char* wanted = v2_ ? "anon" : "total_rss";
    // memory.stat is a list of name and number pairs, searched for the one name that this version
    // uses.
    while (in >> key >> value)
        if (key == wanted) return value;
    return -1;
}

// Uses system calls and a stack buffer, with no allocation or stream, because a forked child may
// have inherited a locked heap.
bool enterMemoryGroup(const char* procsFile) {
    int fd = open(procsFile, O_WRONLY);
    if (fd < 0) return false;
    char text[24];
    char* end = text + sizeof text;
    char* start = end;
    // Digits are filled in from the end of the buffer: 407 stores 7, then 0, then 4. The start ==
    // end test gives zero its one digit.
    for (unsigned pid = unsigned(getpid()); start == end || pid; pid /= 10) *--start = char('0' + pid % 10);
    bool ok = write(fd, start, size_t(end - start)) == end - start;
    close(fd);
    return ok;
}

}  // namespace test
