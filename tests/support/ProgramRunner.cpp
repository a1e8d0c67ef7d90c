/*
 * Starts the program in a forked child and lets a test watch and steer it from outside through its
 * pid, its X window and the files it writes. The constructor returns without waiting for the
 * program to be ready, so a test first calls waitForWindow, which also stores the window id that
 * xdotool and closeWindow need. The waiting methods poll until a deadline. wait reaps the child
 * and resets pid_, and the destructor kills a child that was not waited for.
 */
#include "support/ProgramRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/MemoryGroup.h"
#include "support/TestSupport.h"

#include <X11/Xlib.h>

namespace test {

bool haveCommand(const char* name) {
    // The name goes to the shell unquoted, so it must be a plain command word.
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

ProgramRunner::ProgramRunner(const std::filesystem::path& dir, const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& args, const ChildLimits& limits)
    : dir_(dir) {
    const char* program = std::getenv("VELN_PROGRAM");
    // The pointers borrow from args, which outlives their use: the child needs them until execv.
    // They are built before the fork, as is the output path.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("VelnFramework"));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::string out = (dir / "stdout.txt").string();
    pid_ = fork();
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Joined before execv, so that the program's memory is charged from its start. Exit code
        // 126 means a limit could not be set, 127 that the folder or the program could not be
        // entered.
        if (!limits.memoryGroupProcs.empty() && !enterMemoryGroup(limits.memoryGroupProcs.c_str())) _exit(126);
        if (limits.addressSpace) {
            struct rlimit space = {rlim_t(limits.addressSpace), rlim_t(limits.addressSpace)};
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
        }
        for (const auto& [key, value] : env) setenv(key.c_str(), value.c_str(), 1);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        // execv does not search PATH, so without VELN_PROGRAM the name is looked up in the working
        // directory entered above.
        execv(program ? program : "VelnFramework", argv.data());
        _exit(127);
    }
}

ProgramRunner::~ProgramRunner() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ProgramRunner::waitForWindow(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // By process: other tests may have windows of the same name open.
        std::string cmd = "xdotool search --onlyvisible --pid " + std::to_string(pid_) + " 2>/dev/null | head -n 1";
        FILE* p = popen(cmd.c_str(), "r");
        char buffer[64] = {};
        if (p) {
            // No output means the window is not up yet. The empty buffer then leads to another
            // try.
            if (!fgets(buffer, sizeof buffer, p)) buffer[0] = 0;
            pclose(p);
        }
        window_ = buffer;
        while (!window_.empty() && (window_.back() == '\n' || window_.back() == ' ')) window_.pop_back();
        if (!window_.empty()) return window_;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

bool ProgramRunner::waitForText(const std::filesystem::path& file, const std::string& text, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // readFile gives an empty string for a file that does not exist yet, so waiting may begin
        // before the program creates it.
        if (readFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ProgramRunner::xdotool(const std::string& args) {
    if (window_.empty()) return false;
    // Sub-commands take the window first: "key --window W Escape".
    auto space = args.find(' ');
    // "key Escape" splits into "key" and "Escape", so the window option lands between them. An
    // argument without a space is all verb.
    std::string verb = args.substr(0, space);
    std::string rest = space == std::string::npos ? "" : args.substr(space + 1);
    std::string cmd = "xdotool " + verb + " --window " + window_ + " " + rest + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool ProgramRunner::pause() { return pid_ > 0 && kill(pid_, SIGSTOP) == 0; }

bool ProgramRunner::resume() { return pid_ > 0 && kill(pid_, SIGCONT) == 0; }

bool ProgramRunner::limitFileSize(unsigned long long bytes) {
    rlimit limit{};
    if (pid_ <= 0 || prlimit(pid_, RLIMIT_FSIZE, nullptr, &limit) != 0) return false;
    // The hard limit is read first and kept. A soft limit above it would be refused, so a larger
    // request, RLIM_INFINITY included, ends at the hard limit.
    limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
    return prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr) == 0;
}

bool ProgramRunner::closeWindow() {
    if (window_.empty()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event = {};
    // This is the WM_DELETE_WINDOW message of the WM_PROTOCOLS convention, so the program can run
    // its own shutdown. It goes out over a connection of the test's own.
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window_);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window.
    Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

int ProgramRunner::wait(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once reaped, the pid may be given to another process, so the destructor must not
            // signal it.
            pid_ = -1;
            // A death by signal is reported as shells do: SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
}

std::string ProgramRunner::stdoutText() const { return readFile(dir_ / "stdout.txt"); }

}  // namespace test
