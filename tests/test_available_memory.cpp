// The memory a map may still take: "MemAvailable", the control group's
// limit, read from fixture files laid out as /proc and /sys/fs/cgroup are,
// and the address-space limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/AvailableMemory.h"
#include "support/MemoryGroup.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Checks how much memory a process may still take, from three sources: the system's available
// memory, the control group's limit less its usage, and the address-space limit less what is
// mapped. Most checks lay out small fixture files and compare the parsed room in bytes with a
// worked figure. Two tests use the real kernel instead: each forks a child that changes its own
// group or limit, measures there, and reports through a pipe or its exit code, so the test process
// itself stays unrestricted.
constexpr double MiB = 1024.0 * 1024.0;

struct Fixture {
    test::ScopedWorkDir dir{"memory"};
    MemoryFiles files;

    // Only the mount directory is created here. The meminfo and cgroup paths are just named, so a
    // test that does not write one of them runs with that file absent.
    Fixture() {
        files.meminfo = dir.path() / "meminfo";
        files.ownCgroups = dir.path() / "cgroup";
        files.cgroupMount = dir.path() / "sys";
        fs::create_directories(files.cgroupMount);
    }
    void write(const fs::path& relative, const std::string& text) const {
        fs::path file = files.cgroupMount / relative;
        fs::create_directories(file.parent_path());
        test::writeFile(file, text);
    }
};

}  // namespace

TEST(AvailableMemory, MemAvailableInBytes) {
    Fixture f;
    test::writeFile(f.files.meminfo,
                    "MemTotal:       24576000 kB\nMemFree:         1000 kB\nMemAvailable:    2048 kB\n");
    // The kernel's kB are units of 1024 bytes, so 2048 kB gives 2097152. MemFree has a different
    // value, which shows that the figure comes from the MemAvailable line.
    EXPECT_EQ(memAvailableBytes(f.files.meminfo), 2048 * 1024.0);
    test::writeFile(f.files.meminfo, "MemTotal: 1 kB\n");
    // An unknown figure is -1, for a missing line as for a missing file, so it cannot be confused
    // with 0 bytes available.
    EXPECT_EQ(memAvailableBytes(f.files.meminfo), -1);
    EXPECT_EQ(memAvailableBytes(f.dir.path() / "absent"), -1);
}

TEST(AvailableMemory, CgroupV2TightestLimitOfTheGroupAndItsAncestors) {
    struct Case {
        const char* what;
        const char* ownGroup;
        const char* rootMax;
        const char* parentMax;
        const char* groupMax;
        const char* groupCurrent;
        double room;
    } cases[] = {
        {"limit of the group", "0::/app.slice/viewer\n", "max", "max", "1073741824", "268435456", 768 * MiB},
        {"tighter parent", "0::/app.slice/viewer\n", "max", "536870912", "1073741824", "0", 512 * MiB},
        {"no limit", "0::/app.slice/viewer\n", "max", "max", "max", "5", NoMemoryLimit},
        {"over the limit", "0::/app.slice/viewer\n", "max", "max", "1000", "4000", 0},
        {"junk in the file", "0::/app.slice/viewer\n", "max", "max", "lots", "1", NoMemoryLimit},
        // A container sees its own group as the mount's root.
        {"group not under the mount", "0::/elsewhere/deep\n", "104857600", "1000", "1000", "0", 100 * MiB},
        {"no v2 line", "3:cpu:/\n", "1000", "1000", "1000", "0", NoMemoryLimit},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, with limits at the root, the parent and the group. The
        // expected room is the smallest limit less usage along that path: 1073741824 - 268435456
        // leaves 768 MiB, while a parent capped at 512 MiB with nothing used brings the answer
        // down to 512 MiB. Usage above a limit gives 0, not a negative room.
        Fixture f;
        test::writeFile(f.files.ownCgroups, c.ownGroup);
        // A v2 hierarchy has this file at its root; the v1 fixtures further down leave it out.
        f.write("cgroup.controllers", "cpu memory\n");
        f.write("memory.max", c.rootMax);
        f.write("memory.current", "0\n");
        f.write("app.slice/memory.max", c.parentMax);
        f.write("app.slice/memory.current", "0\n");
        f.write("app.slice/viewer/memory.max", c.groupMax);
        f.write("app.slice/viewer/memory.current", c.groupCurrent);
        EXPECT_EQ(cgroupRoomBytes(f.files), c.room) << c.what;
    }
}

TEST(AvailableMemory, CgroupV1MemoryControllerAndHybridMounts) {
    Fixture f;
    // The memory controller shares its line with another one, so it has to be found within a
    // comma-separated list, between a named hierarchy and a v2 line that both point at the root.
    // The group's room is then 209715200 - 104857600 bytes, or 100 MiB.
    test::writeFile(f.files.ownCgroups, "9:name=systemd:/\n4:cpuacct,memory:/jobs/viewer\n0::/\n");
    f.write("memory/memory.limit_in_bytes", "9223372036854771712\n");  // unlimited
    f.write("memory/memory.usage_in_bytes", "2689650688\n");
    f.write("memory/jobs/viewer/memory.limit_in_bytes", "209715200\n");
    f.write("memory/jobs/viewer/memory.usage_in_bytes", "104857600\n");
    f.write("unified/cgroup.procs", "");  // the v2 part of a hybrid holds no memory limit
    EXPECT_EQ(cgroupRoomBytes(f.files), 100 * MiB);

    // In v1 "no limit" is a huge number and not the word "max". It must come back as
    // NoMemoryLimit, not as an enormous but finite room.
    f.write("memory/jobs/viewer/memory.limit_in_bytes", "9223372036854771712\n");
    EXPECT_EQ(cgroupRoomBytes(f.files), NoMemoryLimit);
    test::writeFile(f.files.ownCgroups, "");
    EXPECT_EQ(cgroupRoomBytes(f.files), NoMemoryLimit);
}

// A group's charge holds the file cache its processes read; what nobody
// touched twice ("inactive_file", v1 "total_inactive_file") is the kernel's
// to reclaim first and is not counted as used.
TEST(AvailableMemory, InactiveFileCacheOfTheGroupIsNotCountedAsUsed) {
    // Room here is the limit less (charge less inactive file cache). In the first case 1024 - (256
    // - 150) gives 918 MiB. A cache figure larger than the charge brings usage down to 0 and no
    // further, so the room never exceeds the 1024 MiB limit.
    struct Case {
        const char* what;
        bool v2;
        const char* stat;
        double room;
    } cases[] = {
        {"v2, cache read once", true, "anon 104857600\nfile 209715200\nactive_file 52428800\ninactive_file 157286400\n",
         (1024 - 256 + 150) * MiB},
        {"v2, no stat file", true, nullptr, 768 * MiB},
        {"v2, stat above the charge", true, "inactive_file 999999999999\n", 1024 * MiB},
        {"v2, junk", true, "inactive_file lots\n", 768 * MiB},
        {"v1, the hierarchy's figure", false,
         "cache 1048576\nrss 5\ninactive_file 1048576\ntotal_cache 209715200\ntotal_inactive_file 104857600\n",
         (1024 - 256 + 100) * MiB},
        {"v1, only the group's own figure", false, "inactive_file 104857600\n", 768 * MiB},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::string group;
        if (c.v2) {
            test::writeFile(f.files.ownCgroups, "0::/viewer\n");
            f.write("cgroup.controllers", "memory\n");
            group = "viewer/";
            f.write(group + "memory.max", "1073741824\n");
            f.write(group + "memory.current", "268435456\n");
        } else {
            test::writeFile(f.files.ownCgroups, "4:memory:/viewer\n");
            group = "memory/viewer/";
            f.write(group + "memory.limit_in_bytes", "1073741824\n");
            f.write(group + "memory.usage_in_bytes", "268435456\n");
        }
        // A null stat leaves memory.stat absent, and the whole charge then counts as used.
        if (c.stat) f.write(group + "memory.stat", c.stat);
        EXPECT_EQ(cgroupRoomBytes(f.files), c.room) << c.what;
    }
}

// In a real group of the test's own: a child reads a 192 MB file it has
// not read before, which charges the group for the file's cache, and the
// room it sees stays what it was.
TEST(AvailableMemory, AFileReadInAMemoryGroupLeavesItsRoom) {
    test::ScopedWorkDir dir("memory");
    constexpr size_t FileBytes = size_t(192) << 20;
    {
        const std::string block(size_t(1) << 20, 'x');
        int fd = open("cache.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (size_t at = 0; at < FileBytes; at += block.size()) ASSERT_EQ(write(fd, block.data(), block.size()), ssize_t(block.size()));
        // POSIX_FADV_DONTNEED drops only clean pages, so the data must reach the disk first. Pages
        // left in the cache would stay charged to the group that brought them in, and the child's
        // read would add nothing to its own.
        ASSERT_EQ(fsync(fd), 0);
        // Out of the cache, so that the child's read charges its own group.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
    test::MemoryGroup group(1024 * MiB);
    if (!group.made()) GTEST_SKIP() << group.whyNot();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // The child leaves through _exit on every path, so it neither runs the destructors of the
        // directory and group it shares with the parent nor returns into the test runner. Code 2
        // means it could not enter the group, 3 that the report was not fully written.
        if (!test::enterMemoryGroup(group.procsFile().c_str())) _exit(2);
        // The report's order is room before, usage before, room after, usage after; the parent
        // unpacks it by the same positions.
        double figures[4] = {cgroupRoomBytes(memoryFiles()), group.usageBytes(), 0, 0};
        int fd = open("cache.bin", O_RDONLY);
        std::string block(size_t(1) << 20, '\0');
        // If the file could not be opened the loop does not run, the charge hardly grows, and the
        // parent skips the test.
        while (fd >= 0 && read(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) close(fd);
        figures[2] = cgroupRoomBytes(memoryFiles());
        figures[3] = group.usageBytes();
        _exit(write(report[1], figures, sizeof figures) == ssize_t(sizeof figures) ? 0 : 3);
    }
    // The parent must close its copy of the write end, or its read would wait forever when the
    // child exits without reporting.
    close(report[1]);
    double figures[4] = {};
    const bool got = read(report[0], figures, sizeof figures) == ssize_t(sizeof figures);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && got) << "the child could not enter the group";
    const double roomBefore = figures[0], usageBefore = figures[1], roomAfter = figures[2], usageAfter = figures[3];
    // Below 144 of the 192 MB charged, an unchanged room would prove nothing, so the test is
    // skipped instead of passing.
    if (usageAfter - usageBefore < 0.75 * FileBytes)
        GTEST_SKIP() << "the file's cache was not charged to the group (" << (usageAfter - usageBefore) / MiB << " MB)";
    EXPECT_LT(roomBefore, 1024 * MiB);
    // The 16 MB of slack covers the child's own small allocations. Counting the cache as used
    // would lower the room by far more, at least 144 MB.
    EXPECT_GT(roomAfter, roomBefore - 16 * MiB)
        << "room " << roomBefore / MiB << " MB before the read, " << roomAfter / MiB << " MB after; charge "
        << usageBefore / MiB << " -> " << usageAfter / MiB << " MB";
}

TEST(AvailableMemory, TheSmallerFigureWins) {
    Fixture f;
    // memoryFiles() hands out shared state, which is put back at the end. The checks in between
    // are EXPECT and not ASSERT, so a mismatch does not return before the restore.
    MemoryFiles saved = memoryFiles();
    memoryFiles() = f.files;
    test::writeFile(f.files.meminfo, "MemAvailable:    4194304 kB\n");  // 4 GiB
    test::writeFile(f.files.ownCgroups, "0::/\n");
    f.write("cgroup.controllers", "memory\n");
    f.write("memory.max", "1073741824\n");
    f.write("memory.current", "268435456\n");
    // The group leaves 1024 - 256 = 768 MiB, less than the 4096 MiB of meminfo. Once its limit is
    // "max", the meminfo figure decides.
    EXPECT_EQ(availableSystemMemory(), 768 * MiB);
    f.write("memory.max", "max\n");
    EXPECT_EQ(availableSystemMemory(), 4096 * MiB);
    memoryFiles() = saved;
}

TEST(AvailableMemory, AddressSpaceLimitLessWhatIsMapped) {
    Fixture f;
    fs::path status = f.dir.path() / "status";
    // VmSize is 1 GiB here, so a 4096 MiB limit leaves 3072 MiB. VmPeak comes first and is larger,
    // and must not be taken for it.
    test::writeFile(status, "Name:\tVelnFramework\nVmPeak:\t 9000000 kB\nVmSize:\t  1048576 kB\nVmRSS:\t 5000 kB\n");
    struct Case {
        const char* what;
        double limit;
        double room;
    } cases[] = {
        {"limit above the mapped size", 4096 * MiB, 3072 * MiB},
        {"limit below it", 512 * MiB, 0},
        {"no limit", double(RLIM_INFINITY), NoMemoryLimit},
        {"negative: none", -1, NoMemoryLimit},
    };
    for (const Case& c : cases) EXPECT_EQ(addressSpaceRoomBytes(c.limit, status), c.room) << c.what;
    // A status without VmSize counts nothing as mapped.
    test::writeFile(status, "Name:\tx\n");
    EXPECT_EQ(addressSpaceRoomBytes(100 * MiB, status), 100 * MiB);
}

// `ulimit -v` in a child: the room is the limit less what the child has
// mapped, and it is the tightest of the three figures there.
TEST(AvailableMemory, ProcessAddressSpaceLimitIsTheRoomWhenTightest) {
    // Reads VmSize independently of the code under test, word by word, and gives -1 if it is not
    // found.
    auto mappedBytes = [] {
        std::ifstream in("/proc/self/status");
        std::string key;
        double kilobytes = 0;
        while (in >> key)
            if (key == "VmSize:" && in >> kilobytes) return kilobytes * 1024.0;
        return -1.0;
    };
    ASSERT_GT(mappedBytes(), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Measured after the fork, since the limit is set for the child and must sit 256 MiB above
        // the child's own mapping. With 100 MiB mapped, for example, the limit becomes 356 MiB.
        const double mapped = mappedBytes();
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(mapped + 256 * MiB);
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        const MemoryRoom room = memoryRoom();
        // What the child maps meanwhile (a page or two) comes off the room.
        const bool near = room.bytes <= 256 * MiB && room.bytes > 250 * MiB;
        const bool named = room.limit == MemoryLimit::AddressSpace &&
                           std::string(memoryLimitName(room.limit)) == "the address-space limit (ulimit -v)";
        // Exit code 1 stands for a wrong room, limit name or combined figure, 2 for a refused
        // setrlimit. A gtest failure recorded in the child would not reach the parent, so the exit
        // code carries the result.
        _exit(near && named && availableSystemMemory() <= 256 * MiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the room under the limit is not the limit less what was mapped";
}
