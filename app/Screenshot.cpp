#include "app/Screenshot.h"


#include <cstdio>
#include <algorithm>
#include <vector>

#include "base/FileLookup.h"
#include "base/PngFile.h"
#include "base/RegularFile.h"
#include "console/Console.h"
#include "render/GL.h"

namespace {

struct Request {
    bool pending = false;
    std::string typed;  // as named in messages
    std::string path;   // as written
    ScreenshotView view = ScreenshotView::AsShown;
};

Request& request() {
    static Request r;
    return r;
}

}  // namespace

std::string nextFreeShotName() {
    char name[16];
    for (int n = 0; n <= 9999; ++n) {
        std::snprintf(name, sizeof name, "shot%04d.png", n);
        if (!nameExists(name) && findFileIgnoringCase(name).result == FileLookup::Missing) return name;
    }
    return "";
}

void requestScreenshot(const std::string& fileName, ScreenshotView view) {
    FoundFile found = findFileIgnoringCase(fileName);
    if (found.result == FileLookup::Ambiguous) {
        Console::Print(ambiguousNameMessage(fileName));
        return;
    }
    if (found.result != FileLookup::Missing) {
        Console::Print("ERROR: Screenshot " + fileName + " exists, not overwriting it\n");
        return;
    }
    request() = {true, fileName, fileName, view};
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
    Request& r = request();
    if (!r.pending || r.view != point) return;
    r.pending = false;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0) {
        Console::Print("ERROR: Screenshot " + r.typed + " not written: no frame\n");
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
    std::string error;
    if (!writePngFile(r.path, width, height, image.data(), error))
        Console::Print("ERROR: Screenshot " + r.typed + " not written: " + error + "\n");
}
