#pragma once
// A memory control group of the test's own, below the group the test runs
// in, with a limit: v2 when the unified hierarchy offers the memory
// controller, else v1's memory hierarchy. Processes are moved in by pid;
// the group is removed when the object goes (once its processes are gone).
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace test {

class MemoryGroup {
public:
    explicit MemoryGroup(double limitBytes);
    ~MemoryGroup();
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    // False when the machine gives no group to make (no memory controller,
    // no permission); whyNot() then says why, for a GTEST_SKIP.
    bool made() const { return !dir_.empty(); }
    const std::string& whyNot() const { return whyNot_; }

    // The file a process writes its pid into to move itself in: a child
    // between fork and exec opens it with open(2), async-signal-safe.
    const std::string& procsFile() const { return procs_; }
    bool enter(pid_t pid) const;
    // Sets a new limit (below the current charge the kernel reclaims or
    // refuses); what the group is charged now, in bytes (-1 when unknown).
    bool setLimit(double limitBytes) const;
    double usageBytes() const;
    // Largest charge of the group so far, in bytes (-1 when unknown).
    double peakBytes() const;
    // The anonymous memory of the group's processes now (v2 "anon", v1
    // "total_rss" of memory.stat), in bytes: the charge without the file
    // cache a run's reads and writes add (-1 when unknown).
    double anonBytes() const;

private:
    std::filesystem::path dir_;
    std::string procs_, whyNot_;
    bool v2_ = false;
};

// Writes the calling process's pid into `procsFile` (see above); true when
// the kernel took it. Safe between fork and exec.
bool enterMemoryGroup(const char* procsFile);

}  // namespace test
