#include "app/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "base/FileLookup.h"
#include "base/PngFile.h"
#include "base/RegularFile.h"
#include "console/Console.h"
#include "render/GL.h"

namespace {

// One frame as read for its requests, rows top down, RGB.
struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct Request {
    std::string typed;  // as named in messages
    std::string path;   // as written
    ScreenshotView view = ScreenshotView::AsShown;
    // Read at the request's point of the first frame after it; shared by
    // every request of that point and frame, so that they show one frame.
    std::shared_ptr<const Frame> frame;
};

// Every request since the last frame; a script may ask for several at once,
// and each gets its file or an "ERROR: " line. All of a script's lines run
// before the next frame, so its pictures all show that frame; a bound keeps
// a script of thousands of screenshot lines from writing thousands of files.
// The frame is read once for all of them, but the files are written one a
// frame: encoding sixteen PNG files in one frame would stall it for
// seconds, one costs what a single screenshot always cost.
constexpr std::size_t MaxWaitingScreenshots = 16;

// Set once this frame has written its file; the frame's last point
// (AsShown) clears it.
bool wroteThisFrame = false;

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
    requests().push_back({fileName, fileName, view, nullptr});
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

namespace {

// The frame as GL shows it now, or null when there is none to read.
std::shared_ptr<const Frame> readFrame() {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0) return nullptr;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom up, PNG rows top down.
    auto frame = std::make_shared<Frame>();
    frame->width = width;
    frame->height = height;
    frame->rgb.resize(pixels.size());
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels.data() + static_cast<size_t>(height - 1 - y) * row, row, frame->rgb.data() + y * row);
    return frame;
}

void writeRequest(const Request& r) {
    // A file of the name may have come meanwhile (another name for it when
    // case is ignored, or another program's).
    const std::string refused = refusal(r.path);
    std::string error;
    if (!refused.empty())
        Console::Print(refused);
    else if (!writePngFile(r.path, r.frame->width, r.frame->height, r.frame->rgb.data(), error))
        Console::Print("ERROR: Screenshot " + r.typed + " not written: " + error + "\n");
}

// Writes the oldest request whose frame is read, if any; true when one was.
bool writeOldestRead() {
    auto& queue = requests();
    auto read = std::find_if(queue.begin(), queue.end(), [](const Request& r) { return r.frame != nullptr; });
    if (read == queue.end()) return false;
    const Request request = *read;
    queue.erase(read);
    writeRequest(request);
    return true;
}

}  // namespace

void captureRequestedScreenshot(ScreenshotView point) {
    auto& queue = requests();
    auto unread = [point](const Request& r) { return r.view == point && !r.frame; };
    if (std::any_of(queue.begin(), queue.end(), unread)) {
        std::shared_ptr<const Frame> frame = readFrame();
        if (!frame) {
            for (const Request& r : queue)
                if (unread(r)) Console::Print("ERROR: Screenshot " + r.typed + " not written: no frame\n");
            queue.erase(std::remove_if(queue.begin(), queue.end(), unread), queue.end());
        } else {
            for (Request& r : queue)
                if (unread(r)) r.frame = frame;
        }
    }
    if (!wroteThisFrame) wroteThisFrame = writeOldestRead();
    if (point == ScreenshotView::AsShown) wroteThisFrame = false;
}

void writeWaitingScreenshots() {
    while (writeOldestRead()) {
    }
    for (const Request& r : requests())
        Console::Print("ERROR: Screenshot " + r.typed + " not written: the viewer ended before its frame\n");
    requests().clear();
    wroteThisFrame = false;
}
