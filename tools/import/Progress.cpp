/*
 * Redraws a single line in place by starting it with a carriage return, and only when the stage or
 * the whole percentage changes. finish() ends that line and clears the state, so a later update()
 * starts afresh.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>

namespace vimport {

void ProgressBar::update(const char* stage, double fraction) {
    using namespace std::chrono;
    if (!drawn_ && steady_clock::now() - start_ < milliseconds(500)) return;
    int percent = std::clamp(int(fraction * 100), 0, 100);
    if (drawn_ && stage_ == stage && percent == lastPercent_) return;
    if (drawn_ && stage_ != stage) err_ << "\n";
    stage_ = stage;
    lastPercent_ = percent;
    drawn_ = true;
    const int width = 40;
    // At 50 % this gives 20 of the 40 cells.
    int full = percent * width / 100;
    char line[160];
    std::snprintf(line, sizeof line, "\r%-22s [%s%s] %3d%%", stage, std::string(full, '#').c_str(),
                  std::string(width - full, ' ').c_str(), percent);
    err_ << line << std::flush;
}

void ProgressBar::finish() {
    if (drawn_) err_ << "\n" << std::flush;
    drawn_ = false;
    stage_.clear();
}

}  // namespace vimport
