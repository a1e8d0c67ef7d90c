#include "app/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "base/FileLookup.h"
#include "base/PngFile.h"
#include "base/RegularFile.h"
#include "console/Console.h"
#include "render/GL.h"

namespace {

struct Request {
    std::string typed;  // as named in messages
    std::string path;   // as written
    ScreenshotView view = ScreenshotView::AsShown;
};

// Every request since the last frame; a script may ask for several at once,
// and each gets its file or an "ERROR: " line. All of a script's lines run
// before the next frame, so its pictures all show that frame; a bound keeps
// a script of thousands of screenshot lines from writing thousands of files.
constexpr std::size_t MaxWaitingScreenshots = 16;

std::vector<Request>& requests() {
    static std::vector<Request> queue;
    return queue;
}

bool requested(const std::string& name) {
    for (const Request& r : requests())
        if (r.path == name) return true;
    return false;
}

// The line refusing `fileName`, or "" when no file takes the name.
std::string refusal(const std::string& fileName) {
    FoundFile found = findFileIgnoringCase(fileName);
    if (found.result == FileLookup::Ambiguous) return ambiguousNameMessage(fileName);
    if (found.result != FileLookup::Missing) return "ERROR: Screenshot " + fileName + " exists, not overwriting it\n";
    return "";
}

}  // namespace

std::string nextFreeShotName() {
    char name[16];
    for (int n = 0; n <= 9999; ++n) {
        std::snprintf(name, sizeof name, "shot%04d.png", n);
        if (!nameExists(name) && findFileIgnoringCase(name).result == FileLookup::Missing && !requested(name))
            return name;
    }
    return "";
}

void requestScreenshot(const std::string& fileName, ScreenshotView view) {
    const std::string refused = refusal(fileName);
    if (!refused.empty()) {
        Console::Print(refused);
        return;
    }
    // One file per name: the queue holds each name once, however many lines
    // ask for it before the frame.
    if (requested(fileName)) {
        Console::Print("ERROR: Screenshot " + fileName + " already asked for, not taking it twice\n");
        return;
    }
    if (requests().size() >= MaxWaitingScreenshots) {
        Console::Print("ERROR: Screenshot " + fileName + " not taken: " + std::to_string(MaxWaitingScreenshots) +
                       " pictures already wait for the frame\n");
        return;
    }
    requests().push_back({fileName, fileName, view});
    Console::Print("Taking screenshot " + fileName + "\n");
}

void requestNextScreenshot() {
    const std::string name = nextFreeShotName();
    if (name.empty()) {
        Console::Print("ERROR: No free screenshot name, shot0000.png to shot9999.png all exist\n");
        return;
    }
    requestScreenshot(name);
}

void captureRequestedScreenshot(ScreenshotView point) {
    std::vector<Request> taken;
    auto forThisPoint = [point](const Request& r) { return r.view == point; };
    std::copy_if(requests().begin(), requests().end(), std::back_inserter(taken), forThisPoint);
    if (taken.empty()) return;
    requests().erase(std::remove_if(requests().begin(), requests().end(), forThisPoint), requests().end());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0) {
        for (const Request& r : taken) Console::Print("ERROR: Screenshot " + r.typed + " not written: no frame\n");
        return;
    }
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom up, PNG rows top down.
    std::vector<unsigned char> image(pixels.size());
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(height - 1 - y) * row, row, image.data() + y * row);
    for (const Request& r : taken) {
        // A file of the name may have come meanwhile (another name for it
        // when case is ignored, or another program's).
        const std::string refused = refusal(r.path);
        std::string error;
        if (!refused.empty())
            Console::Print(refused);
        else if (!writePngFile(r.path, width, height, image.data(), error))
            Console::Print("ERROR: Screenshot " + r.typed + " not written: " + error + "\n");
    }
}
