// Commands for finding one's way: the position line's switch, absolute view
// direction, printing and saving the pose, going to a real place, and
// pictures of the frame.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "app/Screenshot.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "console/FileLookup.h"
#include "render/PngFile.h"
#include "terrain/Terrain.h"

namespace {

using Param = Console::Param;

// Angles and places are read in double: the texts campos prints rebuild the
// frame bit for bit only when no float rounding comes between.
double toDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

class BasicCommand : public Console::Command {
protected:
    void declare(const char* commandName, std::initializer_list<Param> declared) {
        name = commandName;
        params.assign(declared.begin(), declared.end());
        Console::Register(this);
    }
};

// First line of every pose file savepose writes; a file without it, or with
// anything besides the two pose lines, was not written by savepose.
const char* const poseFileMark = "# Pose saved by savepose; savepose may replace this file.";

std::string poseLines() {
    char lines[256];
    if (!formatPoseLines(AppState.camera, lines, sizeof lines)) return "";
    return lines;
}

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// A regular file of three lines: the mark, camsetposition and camsetangles.
bool isOwnPoseFile(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 1024) return false;
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    std::istringstream lines(contents.str());
    std::string mark, position, angles, rest;
    if (!std::getline(lines, mark) || !std::getline(lines, position) || !std::getline(lines, angles)) return false;
    if (std::getline(lines, rest)) return false;
    return mark == poseFileMark && startsWith(position, "camsetposition ") && startsWith(angles, "camsetangles ");
}

bool writeWhole(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

class _Cmddrawposition : public BasicCommand {
public:
    _Cmddrawposition() { declare("drawposition", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.drawPosition, "Position"); }
} cmddrawposition;

class _CmdCamSetAngles : public BasicCommand {
public:
    _CmdCamSetAngles() { declare("camsetangles", {{"fYaw", Console::ParamFloat}, {"fPitch", Console::ParamFloat}}); }
    void Execute(std::string* p) override { setCameraAngles(AppState.camera, toDouble(p[0]), toDouble(p[1])); }
} cmdcamsetangles;

class _CmdCamPos : public BasicCommand {
public:
    _CmdCamPos() { declare("campos", {}); }
    void Execute(std::string*) override { Console::Print(poseLines()); }
} cmdcampos;

class _CmdSavePose : public BasicCommand {
public:
    _CmdSavePose() { declare("savepose", {{"sName", Console::ParamString}}); }
    void Execute(std::string* p) override {
        const std::string typed = p[0] + ".csf";
        FoundFile found = findFileIgnoringCase(typed);
        if (found.result == FileLookup::Ambiguous) {
            Console::Print(ambiguousNameMessage(typed));
            return;
        }
        if (found.result != FileLookup::Missing && !isOwnPoseFile(found.path)) {
            Console::Print("ERROR: " + typed + " exists and was not written by savepose, not replacing it\n");
            return;
        }
        // Written beside it and renamed over it, so that a full disk never
        // leaves half a pose in place of the old one.
        const std::string temporary = found.path + ".tmp";
        struct stat info {};
        if (lstat(temporary.c_str(), &info) == 0) {
            Console::Print("ERROR: " + temporary + " exists, pose not saved\n");
            return;
        }
        const std::string text = std::string(poseFileMark) + "\n" + poseLines();
        if (!writeWhole(temporary, text) || std::rename(temporary.c_str(), found.path.c_str()) != 0) {
            std::remove(temporary.c_str());
            Console::Print("ERROR: Could not write pose file " + typed + "\n");
            return;
        }
        Console::Print("Pose saved to " + typed + "\n");
    }
} cmdsavepose;

class _CmdCamGoto : public BasicCommand {
public:
    _CmdCamGoto() { declare("camgoto", {{"fLat", Console::ParamFloat}, {"fLon", Console::ParamFloat}}); }
    void Execute(std::string* p) override {
        const Georeference* geo = currentGeoreference();
        Terrain* terrain = AppState.terrain.get();
        if (!geo || !terrain) {
            Console::Print("ERROR: camgoto needs a map with georeference (NAME.vrt beside NAME.raw)\n");
            return;
        }
        const double lat = toDouble(p[0]), lon = toDouble(p[1]);
        double x = 0, z = 0;
        const double half = (terrain->vertsPerSide - 1) / 2;
        char place[64];
        std::snprintf(place, sizeof place, "%.6f %.6f", lat, lon);
        if (!latLonToWorld(*geo, lat, lon, x, z) || !(x >= -half && x <= half && z >= -half && z <= half)) {
            Console::Print(std::string("ERROR: ") + place + " lies outside the map\n");
            return;
        }
        Vector3& position = AppState.camera.position;
        // The same height above the ground as before, at least the one unit
        // the frame loop keeps.
        float above = position.y - terrain->HeightAt(position.x, position.z, 1);
        if (!(above >= 1.0f)) above = 1.0f;
        position.x = static_cast<float>(x);
        position.z = static_cast<float>(z);
        position.y = terrain->HeightAt(position.x, position.z, 1) + above;
    }
} cmdcamgoto;

class _CmdScreenshot : public BasicCommand {
public:
    _CmdScreenshot() { declare("screenshot", {{"sName", Console::ParamString}}); }
    void Execute(std::string* p) override { requestScreenshot(p[0] + ".png"); }
} cmdscreenshot;

}  // namespace
