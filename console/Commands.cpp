// The console command set. Each command is one static object that declares
// its name and typed parameters and registers itself while the program
// starts; its Execute converts the typed texts and calls into the subsystem
// that owns the setting.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "app/AppState.h"
#include "app/Input.h"
#include "app/MapGeoreference.h"
#include "console/FileLookup.h"
#include "console/Console.h"
#include "render/GL.h"
#include "render/Profiler.h"
#include "terrain/Terrain.h"

namespace {

using Param = Console::Param;

// A text without digits, such as a lone "-", reads as 0. Overflow does not reach the cast, because
// Console::enter refuses a line whose float parameter is not finite before Execute runs. Reading
// as double and then casting is also how shortestFloat in Pose.cpp checks its texts, so a pasted
// camsetposition line gives back the same float bits.
float toFloat(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

// The command line only lets digits through, but as many as were typed; a
// number too large for an int is taken as the largest int.
int toInt(const std::string& text) {
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would turn
    // a plain 64 into INT_MAX.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    // Both tests are needed. With a 64-bit long, 3000000000 converts without error and only the
    // comparison catches it; with a 32-bit long, the same text is reported through ERANGE.
    if (errno == ERANGE || value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Builds the terrain on first use, tied to the main camera, and returns that same object
// afterwards. It exists from then on even if the map load that asked for it fails, so the other
// terrain commands start to act.
Terrain& ensureTerrain() {
    if (!AppState.terrain) AppState.terrain = std::make_unique<Terrain>(AppState.camera);
    return *AppState.terrain;
}

// Base of every command here. Each command's constructor calls declare,
// which names the command, appends its parameters and registers it, in that
// order; registration comes last, once the object is fully built.
class BasicCommand : public Console::Command {
protected:
    // The order of the list is the order of the typed texts: p[i] in Execute belongs to the i-th
    // parameter here. Console::enter does not call Execute with fewer texts than declared, so the
    // commands index p without checking.
    void declare(const char* commandName, std::initializer_list<Param> declared) {
        name = commandName;
        params.assign(declared.begin(), declared.end());
        // Register files the command letter by letter under its name and sorts by it, so an empty
        // name would land on the root node. It keeps the bare pointer, so the object must stay at
        // this address; the commands are static for that reason.
        Console::Register(this);
    }
};

// ---------------------------------------------------------------------------
// Switches

class _Cmdwireframe : public BasicCommand {
public:
    _Cmdwireframe() { declare("wireframe", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.wireframe, "Wireframe"); }
} cmdwireframe;

class _Cmdexternalcam : public BasicCommand {
public:
    _Cmdexternalcam() { declare("externalcam", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.externalCam, "External Camera"); }
} cmdexternalcam;

class _Cmdprofiler : public BasicCommand {
public:
    _Cmdprofiler() { declare("profiler", {}); }
    void Execute(std::string*) override { Console::Toggle(&Profiler::enabled, "Profiler"); }
} cmdprofiler;

class _Cmddrawquadtree : public BasicCommand {
public:
    _Cmddrawquadtree() { declare("drawquadtree", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.drawQuadTree, "Quadtree drawing"); }
} cmddrawquadtree;

class _Cmddrawboundingboxes : public BasicCommand {
public:
    _Cmddrawboundingboxes() { declare("drawboundingboxes", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.drawBoundingBoxes, "AABB drawing"); }
} cmddrawboundingboxes;

class _Cmdautotype : public BasicCommand {
public:
    _Cmdautotype() { declare("autotype", {}); }
    // Typed by hand, the change lasts. From a script it holds only until that script ends, because
    // RunScript switches autotype off for its lines and then puts back the value it saved.
    void Execute(std::string*) override { Console::Toggle(&Console::state().autotype, "Autotype"); }
} cmdautotype;

class _Cmddrawfps : public BasicCommand {
public:
    _Cmddrawfps() { declare("drawfps", {}); }
    void Execute(std::string*) override { Console::Toggle(&AppState.drawFps, "Fps"); }
} cmddrawfps;

class _Cmdlistcommands : public BasicCommand {
public:
    _Cmdlistcommands() { declare("listcommands", {}); }
    void Execute(std::string*) override { Console::ListCommands(); }
} cmdlistcommands;

// ---------------------------------------------------------------------------
// Camera

class _CmdCamSetViewDistance : public BasicCommand {
public:
    _CmdCamSetViewDistance() {
        declare("camsetviewdistance", {{"fNear", Console::ParamFloat}, {"fFar", Console::ParamFloat}});
    }
    // The result is not used here: a refused pair such as 10 5, where far is below near, leaves
    // the projection as it was.
    void Execute(std::string* p) override { AppState.camera.setViewDistance(toFloat(p[0]), toFloat(p[1])); }
} cmdcamsetviewdistance;

class _CmdCamSetFoV : public BasicCommand {
public:
    _CmdCamSetFoV() { declare("camsetfov", {{"fFoV", Console::ParamFloat}}); }
    void Execute(std::string* p) override { AppState.camera.setFoV(toFloat(p[0])); }
} cmdcamsetfov;

class _CmdCamRotate : public BasicCommand {
public:
    _CmdCamRotate() {
        declare("camrotate", {{"fDegree", Console::ParamFloat},
                              {"fAxisX", Console::ParamFloat},
                              {"fAxisY", Console::ParamFloat},
                              {"fAxisZ", Console::ParamFloat}});
    }
    void Execute(std::string* p) override {
        // The final false is worldAxis, so the axis is taken in the camera's own frame: 90 0 1 0
        // turns about its own up axis. rotate uses the modelview stack, so a GL context must be
        // current.
        AppState.camera.rotate(toFloat(p[0]), toFloat(p[1]), toFloat(p[2]), toFloat(p[3]), false);
    }
} cmdcamrotate;

class _CmdCamSetPosition : public BasicCommand {
public:
    _CmdCamSetPosition() {
        declare("camsetposition",
                {{"fX", Console::ParamFloat}, {"fY", Console::ParamFloat}, {"fZ", Console::ParamFloat}});
    }
    void Execute(std::string* p) override {
        // position is a view onto the camera matrix, so these writes move the camera directly. The
        // culling planes follow when apply next runs.
        Vector3& position = AppState.camera.position;
        position.x = toFloat(p[0]);
        position.y = toFloat(p[1]);
        position.z = toFloat(p[2]);
    }
} cmdcamsetposition;

// ---------------------------------------------------------------------------
// Terrain. Without a terrain these do nothing and say nothing, except the
// two that build one.

class _Cmdterdrawwater : public BasicCommand {
public:
    _Cmdterdrawwater() { declare("terdrawwater", {}); }
    void Execute(std::string*) override {
        if (AppState.terrain) Console::Toggle(&AppState.terrain->drawWater, "Water");
    }
} cmdterdrawwater;

class _Cmdteruselod : public BasicCommand {
public:
    _Cmdteruselod() { declare("teruselod", {}); }
    void Execute(std::string*) override {
        if (AppState.terrain) Console::Toggle(&AppState.terrain->useLoD, "Dynamic LoD selection");
    }
} cmdteruselod;

class _Cmdterloddistance : public BasicCommand {
public:
    _Cmdterloddistance() { declare("terloddistance", {}); }
    void Execute(std::string*) override {
        if (AppState.terrain) Console::Toggle(&AppState.terrain->distanceLoD, "Distance based LoD selection");
    }
} cmdterloddistance;

class _CmdSetLoD : public BasicCommand {
public:
    _CmdSetLoD() { declare("tersetlod", {{"iLoD", Console::ParamInt}}); }
    void Execute(std::string* p) override {
        if (AppState.terrain) AppState.terrain->SetLoD(toInt(p[0]));
    }
} cmdtersetlod;

class _CmdSetLodStep : public BasicCommand {
public:
    _CmdSetLodStep() { declare("tersetlodstep", {{"fLodStep", Console::ParamFloat}}); }
    void Execute(std::string* p) override {
        // Written straight to the field with no range check, so zero and negative steps are stored
        // as typed.
        if (AppState.terrain) AppState.terrain->lodStep = toFloat(p[0]);
    }
} cmdtersetlodstep;

class _CmdSetLoDThres : public BasicCommand {
public:
    _CmdSetLoDThres() { declare("tersetthreshold", {{"fLodThreshold", Console::ParamFloat}}); }
    void Execute(std::string* p) override {
        if (AppState.terrain) AppState.terrain->SetThreshold(toFloat(p[0]));
    }
} cmdtersetthreshold;

class _CmdSetBaseMap : public BasicCommand {
public:
    _CmdSetBaseMap() { declare("tersetbasemap", {{"sFilename", Console::ParamString}}); }
    // The command line turns capitals into lower case and drops characters such as underscores, so
    // the name may differ in case from the file on disk.
    void Execute(std::string* p) override {
        if (AppState.terrain) AppState.terrain->SetBaseMap(p[0]);
    }
} cmdtersetbasemap;

class _CmdLoadMap : public BasicCommand {
public:
    _CmdLoadMap() {
        declare("terloadmap", {{"sFilename", Console::ParamString},
                               {"iMapSize", Console::ParamInt},
                               {"iPatchSize", Console::ParamInt}});
    }
    void Execute(std::string* p) override {
        Terrain& terrain = ensureTerrain();
        // The serial tells whether the load replaced the map. If it is unchanged, the old map
        // still stands and keeps its georeference.
        const unsigned before = terrain.mapSerial;
        terrain.LoadHeightmap(p[0], toInt(p[1]), toInt(p[2]));
        // A new map (built or not) drops the old map's georeference.
        if (terrain.mapSerial != before) attachGeoreference(findFileIgnoringCase(p[0]).path);
    }
} cmdterloadmap;

class _CmdCreateMap : public BasicCommand {
public:
    _CmdCreateMap() {
        declare("tercreatemap", {{"iMapSize", Console::ParamInt}, {"iPatchSize", Console::ParamInt}});
    }
    // The sizes go on unclamped, anywhere from 0 to INT_MAX.
    void Execute(std::string* p) override { ensureTerrain().CreateMap(toInt(p[0]), toInt(p[1])); }
} cmdtercreatemap;

// ---------------------------------------------------------------------------
// Scripts, fog and movement speed

class _CmdScript : public BasicCommand {
public:
    // The extension is added here, so "start" runs start.csf. p points at the console's own
    // parameter texts, which the script's lines overwrite; the joined name is a separate string
    // that lasts until RunScript returns.
    _CmdScript() { declare("script", {{"sScript", Console::ParamString}}); }
    // The console starts every script on a clean command line, so running
    // one from the middle of this command's Enter is safe.
    void Execute(std::string* p) override { Console::RunScript(p[0] + ".csf"); }
} cmdscript;

class _CmdFogDens : public BasicCommand {
public:
    _CmdFogDens() { declare("setfogdensity", {{"fDensity", Console::ParamFloat}}); }
    // Goes directly into GL state, so a context must be current. GL rejects a negative density and
    // keeps the old one; the value matters only in the exponential fog modes.
    void Execute(std::string* p) override { glFogf(GL_FOG_DENSITY, toFloat(p[0])); }
} cmdsetfogdensity;

class _CmdSetMoveSpeed : public BasicCommand {
public:
    _CmdSetMoveSpeed() {
        declare("setmovementspeed", {{"fSpeed", Console::ParamFloat}, {"sUnit", Console::ParamString}});
    }
    // The unit is required: a speed alone is refused as incomplete. It arrives in lower case, so
    // "KM/H" is passed on as "km/h".
    void Execute(std::string* p) override { setMoveSpeed(toFloat(p[0]), p[1]); }
} cmdsetmovementspeed;

}  // namespace
