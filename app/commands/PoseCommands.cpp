// Commands for finding one's way: the position line's switch, absolute view
// direction, printing and saving the pose, going to a real place, and
// pictures of the frame.
#include <cstdio>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/MapGeoreference.h"
#include "app/Screenshot.h"
#include "app/commands/CommandShapes.h"
#include "base/FileLookup.h"
#include "base/RegularFile.h"
#include "base/SafeFile.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

namespace {

// First line of every pose file savepose writes; a file without it, or with
// anything besides the two pose lines, was not written by savepose.
const char* const poseFileMark = "# Pose saved by savepose; savepose may replace this file.";

// The two lines, or "" when the pose cannot be written (a number in it is
// not finite). Over a map the camera first takes the place the next frame
// would clamp it to (inside the map, above the ground), so that a pose
// printed or saved before the first frame is the one the camera holds.
std::string poseLines() {
    if (AppState.terrain && AppState.terrain->HasMap()) clampCameraToTerrain();
    char lines[256];
    if (!formatPoseLines(AppState.camera, poseHeightOf(AppState.camera.position.y), lines, sizeof lines)) return "";
    return lines;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// never scanned.
bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A regular file of three lines: the mark, camsetposition and camsetangles.
bool isOwnPoseFile(const std::string& path) {
    const long long size = ownRegularFileSize(path);
    // A negative size refuses the file. The buffer below holds one byte more than the largest size
    // accepted here, so such a file is read whole.
    if (size < 0 || size > 1024) return false;
    FileHandle file = openRegularFile(path.c_str());
    if (!file) return false;
    char text[1025];
    const size_t length = std::fread(text, 1, sizeof text, file.get());
    std::istringstream lines(std::string(text, length));
    std::string mark, position, angles, rest;
    if (!std::getline(lines, mark) || !std::getline(lines, position) || !std::getline(lines, angles)) return false;
    // A newline ending the third line gives no fourth line, so the file passes; one more blank
    // line reads as an empty fourth and the file is refused.
    if (std::getline(lines, rest)) return false;
    // Only the starts of the two pose lines are compared, so a file whose numbers were edited by
    // hand still counts as replaceable. The space after each name keeps longer command names from
    // matching.
    return mark == poseFileMark && startsWith(position, "camsetposition ") && startsWith(angles, "camsetangles ");
}

ToggleCommand cmddrawposition("drawposition", "Position", [] { return &AppState.drawPosition; });

FunctionCommand cmdcamsetangles("camsetangles", {{"fYaw", Console::ParamFloat}, {"fPitch", Console::ParamFloat}},
                                [](std::string* p) {
    setCameraAngles(AppState.camera, toDouble(p[0]), toDouble(p[1]));
    cameraJumped();
});

FunctionCommand cmdcampos("campos", {}, [](std::string*) {
    const std::string lines = poseLines();
    Console::Print(lines.empty() ? "ERROR: Camera pose is not finite, not printing it\n" : lines);
});

FunctionCommand cmdsavepose("savepose", {{"sName", Console::ParamString}}, [](std::string* p) {
    const std::string typed = p[0] + ".csf";
    FoundFile found = findFileIgnoringCase(typed);
    if (found.result == FileLookup::Ambiguous) {
        Console::Print(ambiguousNameMessage(typed));
        return;
    }
    // Anything found under this name must prove to be a pose file before it may be replaced; only
    // a missing file skips the test.
    if (found.result != FileLookup::Missing && !isOwnPoseFile(found.path)) {
        Console::Print("ERROR: " + typed + " exists and was not written by savepose, not replacing it\n");
        return;
    }
    // The text is built before the file is opened for writing, so a pose that is not finite leaves
    // an earlier save untouched.
    const std::string lines = poseLines();
    if (lines.empty()) {
        Console::Print("ERROR: Camera pose is not finite, not saving it to " + typed + "\n");
        return;
    }
    const std::string text = std::string(poseFileMark) + "\n" + lines;
    std::string error;
    // The callback returns false when fwrite takes fewer bytes than the text has, which lets a
    // short write be reported as an error.
    if (!writeFileSafely(
            found.path, ExistingFile::Replace,
            [&](std::FILE* file, std::string&) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); },
            error)) {
        Console::Print("ERROR: Could not write pose file " + typed + "\n");
        return;
    }
    Console::Print("Pose saved to " + typed + "\n");
});

FunctionCommand cmdcamgoto("camgoto", {{"fLat", Console::ParamFloat}, {"fLon", Console::ParamFloat}}, [](std::string* p) {
    const Georeference* geo = currentGeoreference();
    Terrain* terrain = AppState.terrain.get();
    if (!geo || !geo->placed || !terrain) {
        Console::Print("ERROR: camgoto needs a map with georeference (NAME.vrt beside NAME.raw)\n");
        return;
    }
    const double lat = toDouble(p[0]), lon = toDouble(p[1]);
    double x = 0, z = 0;
    const double half = (terrain->VertsPerSide() - 1) / 2;
    char place[64];
    std::snprintf(place, sizeof place, "%.6f %.6f", lat, lon);
    if (!latLonToWorld(*geo, lat, lon, x, z) || !(x >= -half && x <= half && z >= -half && z <= half)) {
        Console::Print(std::string("ERROR: ") + place + " lies outside the map\n");
        return;
    }
    Vector3& position = AppState.camera.position;
    const float y = arrivalHeight(*terrain, AppState.camera, static_cast<float>(x), static_cast<float>(z));
    position.x = static_cast<float>(x);
    position.z = static_cast<float>(z);
    position.y = y;
    cameraJumped();
});

FunctionCommand cmdscreenshot("screenshot", {{"sName", Console::ParamString}},
                              [](std::string* p) { requestScreenshot(p[0] + ".png", ScreenshotView::WithoutConsole); });

}  // namespace
