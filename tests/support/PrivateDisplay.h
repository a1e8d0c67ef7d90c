#pragma once
// An Xvfb display of a test's own, for tests whose windows must not meet the
// windows of tests running at the same time. DISPLAY points at it while the
// object lives.
#include <string>

namespace test {

class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    bool running() const { return pid_ > 0; }

private:
    int pid_ = -1;
    std::string previous_;
};

}  // namespace test
