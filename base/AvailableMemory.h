#pragma once
// How much more memory this process may take before the system or its
// container refuses it: the kernel's "MemAvailable", lowered by the memory
// limit of the control group the process runs in (cgroup v2 "memory.max",
// or v1 "memory.limit_in_bytes"), less what the group already uses.
#include <filesystem>
#include <limits>

// Where the memory figures are read from; tests point these at fixtures.
struct MemoryFiles {
    std::filesystem::path meminfo = "/proc/meminfo";
    std::filesystem::path ownCgroups = "/proc/self/cgroup";
    std::filesystem::path cgroupMount = "/sys/fs/cgroup";
};
MemoryFiles& memoryFiles();

constexpr double NoMemoryLimit = std::numeric_limits<double>::infinity();

// "MemAvailable" of a meminfo file in bytes, or -1 when it has none.
double memAvailableBytes(const std::filesystem::path& meminfo);

// Room left under the tightest memory limit of the process's control group
// and its ancestors, in bytes; NoMemoryLimit when no limit applies.
double cgroupRoomBytes(const MemoryFiles& files);

// The smaller of the two, falling back to the physical memory when
// "MemAvailable" cannot be read.
double availableSystemMemory();
