#pragma once
// How much more memory this process may take before the system or its
// container refuses it: the kernel's "MemAvailable", lowered by the memory
// limit of the control group the process runs in (cgroup v2 "memory.max",
// or v1 "memory.limit_in_bytes"), less what the group already uses (its
// charge without the file cache it would reclaim first), and by
// the address-space limit (`ulimit -v`), less what is already mapped.
#include <filesystem>
#include <limits>

// Where the memory figures are read from; tests point these at fixtures.
struct MemoryFiles {
    std::filesystem::path meminfo = "/proc/meminfo";
    std::filesystem::path ownCgroups = "/proc/self/cgroup";
    std::filesystem::path cgroupMount = "/sys/fs/cgroup";
    std::filesystem::path ownStatus = "/proc/self/status";
};
MemoryFiles& memoryFiles();

constexpr double NoMemoryLimit = std::numeric_limits<double>::infinity();

// "MemAvailable" of a meminfo file in bytes, or -1 when it has none.
double memAvailableBytes(const std::filesystem::path& meminfo);

// Room left under the tightest memory limit of the process's control group
// and its ancestors, in bytes; NoMemoryLimit when no limit applies.
double cgroupRoomBytes(const MemoryFiles& files);

// Room left under an address-space limit of `limitBytes` (RLIM_INFINITY or
// a negative value: none) with "VmSize" of the status file already mapped;
// NoMemoryLimit when no limit applies.
double addressSpaceRoomBytes(double limitBytes, const std::filesystem::path& status);

// The same for this process's own RLIMIT_AS.
double addressSpaceRoomBytes(const MemoryFiles& files);

// Which of the limits is the tightest, for a refusal to name.
enum class MemoryLimit { System, Cgroup, AddressSpace };

struct MemoryRoom {
    double bytes = NoMemoryLimit;
    MemoryLimit limit = MemoryLimit::System;
};

// The least of the three, falling back to the physical memory when
// "MemAvailable" cannot be read.
MemoryRoom memoryRoom();

// "free memory", "the memory limit of this control group" or "the
// address-space limit (ulimit -v)".
const char* memoryLimitName(MemoryLimit limit);

// memoryRoom().bytes.
double availableSystemMemory();
