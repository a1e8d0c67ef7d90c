/*
 * Gives tests a GL context, a working folder, whole-file reads and writes, and a way to type into
 * the console and read its answer. The console helpers share one mark, an index into the log ring.
 * runLine sets it anew, so a mark a test made earlier is lost by that call. The folder helpers
 * read environment variables and fall back to fixed places.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Window.h"
#include "console/Console.h"
#include "render/GL.h"

namespace test {

bool ensureGLContext() {
    // -1 is not tried yet, 0 failed, 1 ready. A failure is remembered too, so later tests skip
    // without opening a window again.
    static int state = -1;
    if (state < 0) {
        state = 0;
        const char* display = std::getenv("DISPLAY");
        if (display && *display && Window::Init() && Window::Open(640, 480, 8, 8, 8, 8, 24, 0, false)) {
            // GLEW reads this flag during glewInit, so it must be set before.
            glewExperimental = GL_TRUE;
            state = glewInit() == GLEW_OK ? 1 : 0;
        }
    }
    return state == 1;
}

ScopedWorkDir::ScopedWorkDir(const std::string& tag) {
    namespace fs = std::filesystem;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = fs::temp_directory_path() / (tag + "-" + std::to_string(stamp) + "-" + std::to_string(rand()));
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    // Relative paths in the test resolve here from now on. The old directory had to be recorded
    // first.
    fs::current_path(dir_);
}

ScopedWorkDir::~ScopedWorkDir() {
    std::error_code ec;
    // The process leaves the folder before it is removed. The error_code forms keep the destructor
    // from throwing.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(dir_, ec);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {
unsigned markLine = 0;
}

void markLog() {
    // Finish any open line so the mark starts on a clean one.
    Log::Ring& s = Log::ring();
    if (!s.lines[s.currentLine].empty()) Console::Print("\n");
    markLine = Log::ring().currentLine;
}

std::vector<std::string> linesSinceMark() {
    Log::Ring& s = Log::ring();
    std::vector<std::string> out;
    // The index wraps at the end of the ring, and the line still open at currentLine is left out.
    // A caller must print fewer than Console::LineCount lines after the mark, or the oldest are
    // overwritten.
    for (unsigned i = markLine; i != s.currentLine; i = (i + 1) % Console::LineCount) out.push_back(s.lines[i]);
    return out;
}

std::vector<std::string> runLine(const std::string& line) {
    markLog();
    Console::state().autotype = false;
    // Letters are typed in upper case. The cast matters because toupper is undefined for negative
    // char values.
    for (char c : line) Console::KeyPressed(std::toupper(static_cast<unsigned char>(c)));
    Console::KeyPressed(294);  // Enter
    Console::state().autotype = true;
    return linesSinceMark();
}

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("VELN_SOURCE_DIR");
    return dir ? dir : ".";
}

std::filesystem::path binaryDir() {
    const char* dir = std::getenv("VELN_BINARY_DIR");
    return dir ? dir : ".";
}

std::filesystem::path realTile(const std::string& fileName) {
    std::vector<std::filesystem::path> folders;
    if (const char* dir = std::getenv("VELN_DEM_DIR")) folders.emplace_back(dir);
    folders.push_back(sourceDir() / ".." / "shared" / "dem");
    folders.emplace_back("/work/shared/dem");
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        // Made absolute because tests change directory, for instance through ScopedWorkDir, after
        // asking for the tile.
        const std::filesystem::path tile = std::filesystem::absolute(folder / fileName, error);
        if (!error && std::filesystem::is_regular_file(tile, error)) return tile;
    }
    return {};
}

}  // namespace test
