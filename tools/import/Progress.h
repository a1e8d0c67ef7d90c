#pragma once
// A progress bar on standard error for work that takes more than a moment:
// nothing is drawn during the first half second, so quick runs stay quiet.
#include <chrono>
#include <ostream>
#include <string>

#include "Options.h"

namespace vimport {

class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : err_(err), start_(std::chrono::steady_clock::now()) {}
    ~ProgressBar() { finish(); }
    void update(const char* stage, double fraction);
    void finish();  // ends the bar's line, if one was drawn
    ProgressFn callback() {
        return [this](const char* stage, double f) { update(stage, f); };
    }

private:
    std::ostream& err_;
    std::chrono::steady_clock::time_point start_;
    bool drawn_ = false;
    std::string stage_;
    int lastPercent_ = -1;
};

}  // namespace vimport
