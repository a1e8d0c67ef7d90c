#pragma once
// Runs the VelnFramework program as a child process in a working directory,
// for whole-program tests, and drives its window with xdotool.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace test {

// Limits the program starts under, set in the child before it runs.
struct ChildLimits {
    unsigned long long addressSpace = 0;  // bytes of RLIMIT_AS, as `ulimit -v` sets it; 0 = as the test's
    std::string memoryGroupProcs;         // a MemoryGroup's procsFile() to enter; "" = none
};

class ProgramRunner {
public:
    // Starts the program (env VELN_PROGRAM) in `dir` with the extra
    // environment variables; its standard output goes to dir/stdout.txt.
    // `args` follow the program name on its command line.
    ProgramRunner(const std::filesystem::path& dir, const std::map<std::string, std::string>& env,
                  const std::vector<std::string>& args = {}, const ChildLimits& limits = {});
    ~ProgramRunner();

    // Waits for the program's (visible) window; its X id, or "" after the timeout.
    std::string waitForWindow(int seconds = 20);
    // Waits until the file (e.g. the log mirror) contains `text`.
    bool waitForText(const std::filesystem::path& file, const std::string& text, int seconds = 20);
    // Sends xdotool arguments to the window (e.g. "key Escape", "type abc").
    bool xdotool(const std::string& args);
    // Holds the program still (SIGSTOP) and lets it go on (SIGCONT): events
    // sent meanwhile wait for its next event poll together.
    bool pause();
    bool resume();
    // Sets the running program's file-size limit in bytes, as `ulimit -f`
    // does for a shell's children (the soft limit; RLIM_INFINITY lifts it).
    bool limitFileSize(unsigned long long bytes);
    // Asks the window to close, as a window manager's close button does.
    bool closeWindow();
    // Waits for the exit; the exit code, or -1 when it did not end in time
    // (the process is then killed).
    int wait(int seconds = 20);
    std::string stdoutText() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::string window_;
};

bool haveCommand(const char* name);

}  // namespace test
