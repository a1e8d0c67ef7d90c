#pragma once
// Lets this process map `room` bytes more than it has mapped now, while the
// object lives (a memory limit as `ulimit -v` sets one).
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace test {

class AddressSpaceRoom {
public:
    explicit AddressSpaceRoom(size_t room) {
        getrlimit(RLIMIT_AS, &saved_);
        std::ifstream status("/proc/self/status");
        std::string line;
        size_t mapped = 0;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
        rlimit lower = saved_;
        lower.rlim_cur = mapped + room;
        active_ = mapped > 0 && setrlimit(RLIMIT_AS, &lower) == 0;
    }
    ~AddressSpaceRoom() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceRoom(const AddressSpaceRoom&) = delete;
    AddressSpaceRoom& operator=(const AddressSpaceRoom&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

}  // namespace test
