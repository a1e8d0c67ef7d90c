#include "base/AvailableMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Limits at or above this are the kernel's way of saying "no limit" (v1
// writes 2^63 rounded down to a page).
constexpr double unlimitedFrom = 1e18;

// The number a cgroup file holds, or -1 when it is missing, says "max" or
// holds no number.
double readNumber(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word == "max") return -1;
    std::istringstream number(word);
    double value = -1;
    if (!(number >> value) || value < 0) return -1;
    return value;
}

// One field of a group's memory.stat ("name value" lines), 0 when missing.
double statField(const fs::path& group, const char* name) {
    std::ifstream in(group / "memory.stat");
    std::string key;
    double value = 0;
    while (in >> key >> value)
        if (key == name) return std::max(0.0, value);
    return 0;
}

// The names of one hierarchy's files.
struct GroupFiles {
    const char* limit;
    const char* usage;
    // The file cache nobody has touched twice, which the kernel reclaims
    // first when the group reaches its limit: a map file read once stays in
    // the charge as this until then, and is no memory the process holds.
    const char* inactiveFile;
};

// Room under one group's limit; NoMemoryLimit when the group sets none.
double roomIn(const fs::path& group, const GroupFiles& names) {
    double limit = readNumber(group / names.limit);
    if (limit < 0 || limit >= unlimitedFrom) return NoMemoryLimit;
    double used = std::max(0.0, readNumber(group / names.usage));
    used = std::max(0.0, used - statField(group, names.inactiveFile));
    return std::max(0.0, limit - used);
}

// The tightest room from `group` up to the mount root. A group path that the
// mount does not show (a container's own namespace) leaves the root, which
// is then the container's group.
double tightestRoom(const fs::path& mount, const std::string& groupPath, const GroupFiles& names) {
    double room = roomIn(mount, names);
    fs::path walked = mount;
    std::istringstream parts(groupPath);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        walked /= part;
        std::error_code ec;
        if (!fs::is_directory(walked, ec)) break;
        room = std::min(room, roomIn(walked, names));
    }
    return room;
}

bool listsController(const std::string& controllers, const std::string& wanted) {
    std::istringstream list(controllers);
    std::string name;
    while (std::getline(list, name, ','))
        if (name == wanted) return true;
    return false;
}

}  // namespace

MemoryFiles& memoryFiles() {
    static MemoryFiles files;
    return files;
}

double memAvailableBytes(const fs::path& meminfo) {
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        double kilobytes = 0;
        if (fields >> key >> kilobytes && key == "MemAvailable:") return kilobytes * 1024.0;
    }
    return -1;
}

double cgroupRoomBytes(const MemoryFiles& files) {
    // Lines of /proc/self/cgroup: "hierarchy:controllers:path"; the v2
    // group has hierarchy 0 and no controllers.
    std::ifstream in(files.ownCgroups);
    std::string line;
    double room = NoMemoryLimit;
    while (std::getline(in, line)) {
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string hierarchy = line.substr(0, first);
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (hierarchy == "0" && controllers.empty()) {
            // Pure v2 mounts at the root; hybrid systems under "unified".
            fs::path mount = files.cgroupMount;
            std::error_code ec;
            if (!fs::exists(mount / "cgroup.controllers", ec) && fs::exists(mount / "unified", ec))
                mount /= "unified";
            room = std::min(room, tightestRoom(mount, path, {"memory.max", "memory.current", "inactive_file"}));
        } else if (listsController(controllers, "memory")) {
            room = std::min(room, tightestRoom(files.cgroupMount / "memory", path,
                                               {"memory.limit_in_bytes", "memory.usage_in_bytes",
                                                "total_inactive_file"}));
        }
    }
    return room;
}

double addressSpaceRoomBytes(double limit, const fs::path& status) {
    if (limit < 0 || limit >= unlimitedFrom) return NoMemoryLimit;
    std::ifstream in(status);
    std::string line;
    double mapped = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        double kilobytes = 0;
        if (fields >> key >> kilobytes && key == "VmSize:") {
            mapped = kilobytes * 1024.0;
            break;
        }
    }
    return std::max(0.0, limit - mapped);
}

double addressSpaceRoomBytes(const MemoryFiles& files) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return NoMemoryLimit;
    return addressSpaceRoomBytes(static_cast<double>(limit.rlim_cur), files.ownStatus);
}

MemoryRoom memoryRoom() {
    const MemoryFiles& files = memoryFiles();
    MemoryRoom room;
    room.bytes = memAvailableBytes(files.meminfo);
    if (room.bytes < 0) {
        long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        room.bytes = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 1e300;
    }
    const double cgroup = cgroupRoomBytes(files);
    if (cgroup < room.bytes) room = {cgroup, MemoryLimit::Cgroup};
    const double addressSpace = addressSpaceRoomBytes(files);
    if (addressSpace < room.bytes) room = {addressSpace, MemoryLimit::AddressSpace};
    return room;
}

const char* memoryLimitName(MemoryLimit limit) {
    switch (limit) {
        case MemoryLimit::Cgroup: return "the memory limit of this control group";
        case MemoryLimit::AddressSpace: return "the address-space limit (ulimit -v)";
        case MemoryLimit::System: break;
    }
    return "free memory";
}

double availableSystemMemory() { return memoryRoom().bytes; }
