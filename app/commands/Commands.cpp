// The console command set. Each command is one static object that declares
// its name and typed parameters and registers itself while the program
// starts (app/commands/CommandShapes.h); it converts the typed texts and
// calls into the subsystem that owns the setting.
#include <memory>
#include <string>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/Input.h"
#include "app/commands/CommandShapes.h"
#include "console/Console.h"
#include "render/GL.h"
#include "render/Profiler.h"
#include "terrain/Terrain.h"

namespace {

constexpr int ParamInt = Console::ParamInt;
constexpr int ParamFloat = Console::ParamFloat;
constexpr int ParamString = Console::ParamString;

// Under --no-autoexec-map a script on the command line loads the map, so
// the one of autoexec.csf is not built only to be replaced. Without such a
// script the line says so instead (start-up then says how to load one).
bool skippedForCommandLineMap(const std::string& typed) {
    if (!AppState.skipMapCommands) return false;
    if (AppState.commandLineScripts)
        Console::Print("Not running " + typed + " of autoexec.csf: --no-autoexec-map, a script on the command line "
                       "loads the map\n");
    else
        Console::Print("Not running " + typed + " of autoexec.csf: --no-autoexec-map\n");
    return true;
}

// A field of view above 0 but below the least is refused with a line of its
// own: "above 0" would not say what is wrong with it.
std::string fieldOfViewRefusal(float fov) {
    if (fov > 0 && fov < kLeastFieldOfView)
        return "ERROR: Field of view must be at least 0.01 degrees: a narrower one leaves nothing to draw!\n";
    return "ERROR: Field of view must be above 0 and below 180 degrees!\n";
}

Terrain& ensureTerrain() {
    if (!AppState.terrain) AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
    return *AppState.terrain;
}

// ---------------------------------------------------------------------------
// Switches

ToggleCommand cmdwireframe("wireframe", "Wireframe", [] { return &AppState.terrainSettings.wireframe; });
ToggleCommand cmdexternalcam("externalcam", "External Camera", [] { return &AppState.externalCam; });
ToggleCommand cmdprofiler("profiler", "Profiler", [] { return &Profiler::enabled; });
ToggleCommand cmddrawquadtree("drawquadtree", "Quadtree drawing", [] { return &AppState.terrainSettings.drawQuadTree; });
ToggleCommand cmddrawboundingboxes("drawboundingboxes", "AABB drawing",
                                   [] { return &AppState.terrainSettings.drawBoundingBoxes; });
ToggleCommand cmdautotype("autotype", "Autotype", [] { return &Console::state().autotype; });
ToggleCommand cmddrawfps("drawfps", "Fps", [] { return &AppState.drawFps; });
SetterCommand cmdsetmarker("setmarker", "Marker box", [] { return &AppState.terrainSettings.drawMarkerBox; });
FunctionCommand cmdlistcommands("listcommands", {}, [](std::string*) { Console::ListCommands(); });

// ---------------------------------------------------------------------------
// Camera

FunctionCommand cmdcamsetviewdistance("camsetviewdistance", {{"fNear", ParamFloat}, {"fFar", ParamFloat}},
                                      [](std::string* p) {
    if (!AppState.camera.setViewDistance(toFloat(p[0]), toFloat(p[1])))
        Console::Print("ERROR: View distance needs a near distance above 0 and a far distance above it!\n");
});

FunctionCommand cmdcamsetfov("camsetfov", {{"fFoV", ParamFloat}}, [](std::string* p) {
    const float fov = toFloat(p[0]);
    if (!AppState.camera.setFoV(fov)) Console::Print(fieldOfViewRefusal(fov));
});

FunctionCommand cmdcamrotate("camrotate",
                             {{"fDegree", ParamFloat}, {"fAxisX", ParamFloat}, {"fAxisY", ParamFloat},
                              {"fAxisZ", ParamFloat}},
                             [](std::string* p) {
    AppState.camera.rotate(toFloat(p[0]), toFloat(p[1]), toFloat(p[2]), toFloat(p[3]), false);
    cameraJumped();
});

FunctionCommand cmdcamsetposition("camsetposition", {{"fX", ParamFloat}, {"fY", ParamFloat}, {"fZ", ParamFloat}},
                                  [](std::string* p) {
    Vector3& position = AppState.camera.position;
    position.x = toFloat(p[0]);
    position.y = worldHeightOfPose(toFloat(p[1]));
    position.z = toFloat(p[2]);
    cameraJumped();
});

// ---------------------------------------------------------------------------
// Terrain. Without a map each says so in a line: the settings the terrain
// keeps from map to map are kept for the next one, the two that belong to
// one map (its vertical scale, its base map) are refused.

ToggleCommand cmdterdrawwater("terdrawwater", "Water", TerrainSwitch{&Terrain::DrawsWater, &Terrain::SetDrawWater});
ToggleCommand cmdteruselod("teruselod", "Dynamic LoD selection", TerrainSwitch{&Terrain::UsesLoD, &Terrain::SetUseLoD});
ToggleCommand cmdterloddistance("terloddistance", "Distance based LoD selection",
                                TerrainSwitch{&Terrain::DistanceLoD, &Terrain::SetDistanceLoD});

// For scripts: the water as the script says, however often it runs.
SetterCommand cmdtersetwater("tersetwater", "Water", TerrainSwitch{&Terrain::DrawsWater, &Terrain::SetDrawWater});
// Level morphing: the vertices of a patch slide toward the next coarser
// level as it nears its switch, so levels change without a pop.
SetterCommand cmdtersetmorph("tersetmorph", "Level morphing",
                             TerrainSwitch{&Terrain::MorphsLevels, &Terrain::SetMorphLevels});

TerrainCommand cmdtersetlod("tersetlod", {{"iLoD", ParamInt}},
                            [](Terrain& terrain, std::string* p) { terrain.SetLoD(toInt(p[0])); });
TerrainCommand cmdtersetlodstep("tersetlodstep", {{"fLodStep", ParamFloat}},
                                [](Terrain& terrain, std::string* p) { terrain.SetLodStep(toFloat(p[0])); });
TerrainCommand cmdtersetthreshold("tersetthreshold", {{"fLodThreshold", ParamFloat}},
                                  [](Terrain& terrain, std::string* p) { terrain.SetThreshold(toFloat(p[0])); });
// The map's vertical scale (its start script sets it after terloadmap) and
// the exaggeration while flying; neither rebuilds anything.
TerrainCommand cmdtersetverticalscale(
    "tersetverticalscale", {{"fScale", ParamFloat}},
    [](Terrain& terrain, std::string* p) { terrain.SetVerticalScale(toFloat(p[0])); }, WithoutMap::Refuse);
TerrainCommand cmdtersetexaggeration("tersetexaggeration", {{"fExaggeration", ParamFloat}},
                                     [](Terrain& terrain, std::string* p) { terrain.SetExaggeration(toFloat(p[0])); });
TerrainCommand cmdtersetpixelerror("tersetpixelerror", {{"fPixels", ParamFloat}}, [](Terrain& terrain, std::string* p) {
    terrain.SetPixelErrorBound(toFloat(p[0]));
});
TerrainCommand cmdtersetbasemap(
    "tersetbasemap", {{"sFilename", ParamString}}, [](Terrain& terrain, std::string* p) { terrain.SetBaseMap(p[0]); },
    WithoutMap::Refuse);
// An imported map's base map may hold the data's own colours, which the
// blend map's invented kinds of ground would roughen. The next map sets its
// own, so without a map there is nothing to keep it for.
TerrainCommand cmdtersetdetail(
    "tersetdetail", {{"fStrength", ParamFloat}},
    [](Terrain& terrain, std::string* p) { terrain.SetDetailStrength(toFloat(p[0])); }, WithoutMap::Refuse);

FunctionCommand cmdterloadmap("terloadmap", {{"sFilename", ParamString}, {"iMapSize", ParamInt}, {"iPatchSize", ParamInt}},
                              [](std::string* p) {
    if (skippedForCommandLineMap("terloadmap " + p[0] + " " + p[1] + " " + p[2])) return;
    ensureTerrain().LoadHeightmap(p[0], toInt(p[1]), toInt(p[2]));
});

FunctionCommand cmdtercreatemap("tercreatemap", {{"iMapSize", ParamInt}, {"iPatchSize", ParamInt}},
                                [](std::string* p) {
    if (skippedForCommandLineMap("tercreatemap " + p[0] + " " + p[1])) return;
    ensureTerrain().CreateMap(toInt(p[0]), toInt(p[1]));
});

// ---------------------------------------------------------------------------
// Scripts, fog and movement speed

// The console starts every script on a clean command line, so running one
// from the middle of this command's Enter is safe.
FunctionCommand cmdscript("script", {{"sScript", ParamString}},
                          [](std::string* p) { Console::RunScript(p[0] + ".csf"); });

// GL refuses a negative density with GL_INVALID_VALUE, left for the frame to
// find; refused here with a line instead.
FunctionCommand cmdsetfogdensity("setfogdensity", {{"fDensity", ParamFloat}}, [](std::string* p) {
    const float density = toFloat(p[0]);
    if (density < 0)
        Console::Print("ERROR: Fog density must not be negative!\n");
    else
        glFogf(GL_FOG_DENSITY, density);
});

FunctionCommand cmdsetmovementspeed("setmovementspeed", {{"fSpeed", ParamFloat}, {"sUnit", ParamString}},
                                    [](std::string* p) { setMoveSpeed(toFloat(p[0]), p[1]); });

}  // namespace
