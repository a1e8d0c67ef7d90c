#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test {

namespace {

// Reads the display number Xvfb writes once it accepts connections; empty
// when it exits first or stays silent for ten seconds.
std::string readDisplayNumber(int fd) {
    std::string number;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return "";
        char c = 0;
        if (read(fd, &c, 1) != 1) return "";
        if (c == '\n') return number;
        number += c;
    }
}

}  // namespace

PrivateDisplay::PrivateDisplay() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        // -displayfd: the server takes the first free number itself (no race
        // with other tests starting displays) and says which once it is
        // ready. -noreset: without it the server resets whenever its last
        // client leaves, and a client connecting at that moment is dropped.
        std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number = pid > 0 ? readDisplayNumber(ready[0]) : "";
    close(ready[0]);
    if (pid < 0) return;
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    const char* previous = std::getenv("DISPLAY");
    previous_ = previous ? previous : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDisplay::~PrivateDisplay() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    if (previous_.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", previous_.c_str(), 1);
}

}  // namespace test
