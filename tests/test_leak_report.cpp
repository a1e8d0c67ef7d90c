// The sanitizer suite's leak check reports a leak of ours, and only ours:
// tests/sanitizer/leak_probe.cpp run under the suite's own options (this
// test passes on its environment), once clean and once with a leak on
// purpose.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TestSupport.h"

namespace {

struct ProbeRun {
    int status = -1;
    std::string output;
};

ProbeRun runProbe(const std::string& argument) {
    test::ScopedWorkDir dir("leak-probe");
    const std::string out = (dir.path() / "out.txt").string();
    // The time limit turns a hang of the unwinder into a failure.
    const std::string command =
        "timeout 300 '" + std::string(std::getenv("VELN_LEAK_PROBE")) + "' " + argument + " >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    ProbeRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test::readFile(out);
    return run;
}

bool suiteOptions() {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    return lsan && std::string(lsan).find("suppressions=") != std::string::npos;
}

}  // namespace

TEST(LeakReport, ADriverThatKeepsItsMemoryIsNoLeakOfOurs) {
    if (!test::kSanitized) GTEST_SKIP() << "only the sanitizer build checks leaks";
    if (!suiteOptions()) GTEST_SKIP() << "run through scripts/sanitize.sh, which sets the suite's options";
    ASSERT_NE(std::getenv("VELN_LEAK_PROBE"), nullptr);
    ProbeRun run = runProbe("");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

TEST(LeakReport, OurLeakFailsTheRunAndTheReportNamesOurFunction) {
    if (!test::kSanitized) GTEST_SKIP() << "only the sanitizer build checks leaks";
    if (!suiteOptions()) GTEST_SKIP() << "run through scripts/sanitize.sh, which sets the suite's options";
    ASSERT_NE(std::getenv("VELN_LEAK_PROBE"), nullptr);
    ProbeRun run = runProbe("--leak");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Direct leak of 4096 byte(s) in 1 object(s) allocated from:"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(" in leakprobe::dropTheOnlyPointer() "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tests/sanitizer/leak_probe.cpp"), std::string::npos) << run.output;
    // Ours and nothing else: the driver's memory stays suppressed.
    EXPECT_NE(run.output.find("SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s)."),
              std::string::npos)
        << run.output;
}
