#pragma once
// The one global record of application state.
#include <memory>
#include <vector>

#include "app/CameraModeState.h"
#include "app/ConfigTable.h"
#include "app/MeasureState.h"
#include "base/KeyCodes.h"
#include "base/Timer.h"
#include "camera/Camera.h"
#include "camera/Flight.h"
#include "terrain/TerrainSettings.h"
#include "terrain/TrackDraw.h"

class Terrain;

struct AppStateRecord {
    ConfigTable config;
    std::vector<VelnAction> actions;
    Camera camera{0, 0, 0};
    std::unique_ptr<Terrain> terrain;
    Timer frameTimer;
    float frameTime = 0;
    int triangleCount = 0;
    bool quit = false;
    bool paused = false;
    bool cursorFree = false;
    bool consoleVisible = true;
    // By key code: keyboard 0..349, mouse button n at 350 + n.
    unsigned char keyState[KeyCodes::KeyCount] = {};
    // By key code: press events not yet acted on by a one-shot action. A press
    // and its release can arrive in one event poll, which leaves keyState
    // clear before the input pass could see it.
    unsigned char pendingPresses[KeyCodes::KeyCount] = {};
    // x, y and wheel movement of the last event of each kind.
    int mouseDelta[3] = {};
    int lastMouseX = 0;
    int lastMouseY = 0;
    int lastMouseWheel = 0;
    float moveSpeed = 100.0f;
    bool drawFps = true;
    // The position line under the FPS line (command drawposition).
    bool drawPosition = true;
    bool externalCam = false;
    // Set while autoexec.csf runs under --no-autoexec-map: terloadmap and
    // tercreatemap say so and do nothing.
    bool skipMapCommands = false;
    // Whether the command line names a script (which may load the map
    // autoexec.csf does not), for the lines of --no-autoexec-map.
    bool commandLineScripts = false;
    // Handed down to the terrain: the configuration's storage switches and
    // the view flags wireframe, drawQuadTree and drawBoundingBoxes.
    TerrainSettings terrainSettings;
    // The tracks and places of terloadtrack, drawn on the map they were
    // loaded for, and the style tersettrackstyle gives the next file.
    TrackSet tracks;
    TrackStyle nextTrackStyle;
    // Picks, measures and the elevation profile.
    MeasureState measure;
    ProfileView profile;
    // The keyframe flight that the flight commands build, play and film.
    Flight flight;
    FlightPlayback flightPlayback;
    // walk: the camera at eye height over the ground, at walking speed.
    Walking walking;

    AppStateRecord();
    ~AppStateRecord();
};

extern AppStateRecord AppState;
