#pragma once
// Shared test fixtures: a real GL context under the test display, temporary
// working directories, and reading back the console log.
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// An address-sanitized program reserves terabytes of address space, dies of
// its own on a failed allocation and holds freed memory in quarantine, so
// address-space limits and resident-size bounds only hold without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Opens (once per process) a 640 x 480 window with a GL context through the
// window layer and initialises GLEW. False when no display is available.
bool ensureGLContext();

// A fresh directory under the system temp folder; the process changes into it
// while the object lives and returns to the previous directory afterwards.
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(const std::string& tag = "veln");
    ~ScopedWorkDir();
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

void writeFile(const std::filesystem::path& path, const std::string& contents);
std::string readFile(const std::filesystem::path& path);

// Marks the console log so that linesSinceMark returns only what was printed
// afterwards (finished lines, oldest first).
void markLog();
std::vector<std::string> linesSinceMark();

// Types a whole line with completion off, as a script feeds it, and returns
// what the console printed for it, the echo included.
std::vector<std::string> runLine(const std::string& line);
bool hasLine(const std::vector<std::string>& lines, const std::string& line);

// Folder of the project's sources (data/ lives there) and of the build.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
// A real elevation tile of the shared data beside the project (VELN_DEM_DIR,
// else ../shared/dem from the sources, else /work/shared/dem), or an empty
// path when none of them holds it: tests that need one skip without it.
std::filesystem::path realTile(const std::string& fileName);

}  // namespace test

#define VELN_REQUIRE_GL()                                                   \
    do {                                                                    \
        if (!test::ensureGLContext()) GTEST_SKIP() << "no display for GL";  \
    } while (0)
