#include "support/PrivateDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test {

PrivateDisplay::PrivateDisplay() {
    using namespace std::chrono_literals;
    for (int n = 150; n < 250 && pid_ < 0; n++) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
        std::string name = ":" + std::to_string(n);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; i++) std::this_thread::sleep_for(50ms);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != 0 || access(socket.c_str(), F_OK) != 0) {
            // Lost the number to someone else, or no Xvfb at all.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            if (access("/usr/bin/Xvfb", X_OK) != 0) return;
            continue;
        }
        pid_ = pid;
        const char* previous = std::getenv("DISPLAY");
        previous_ = previous ? previous : "";
        setenv("DISPLAY", name.c_str(), 1);
    }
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
