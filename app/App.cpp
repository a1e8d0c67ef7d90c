/*
 * Takes the viewer from its command line to exit: startup opens the window and readies GL, sound,
 * font and camera, then one frame pass repeats until AppState.quit is set, and the exit sequence
 * releases what was built. The parts share the global AppState, which callbacks, start scripts and
 * the frame pass read or change. In a pass the camera is clamped, moved and applied, then the
 * terrain is culled and drawn, then the 2D overlays. The exit sequence also follows a failed
 * startup.
 */
#include "app/App.h"

#include <cstdio>
#include <cstring>

#include "app/AppState.h"
#include "app/BuildProgressView.h"
#include "app/CameraHeights.h"
#include "app/CameraModes.h"
#include "app/CommandLine.h"
#include "app/Config.h"
#include "app/Input.h"
#include "app/MapOverlays.h"
#include "app/Measure.h"
#include "app/Overlay.h"
#include "app/PositionLine.h"
#include "app/Screenshot.h"
#include "app/Window.h"
#include "base/HeapRoom.h"
#include "base/Log.h"
#include "base/SafeFile.h"
#include "camera/ExternalView.h"
#include "console/Console.h"
#include "render/DepthSetup.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/Profiler.h"
#include "render/ShaderManager.h"
#include "sound/SoundSystem.h"
#include "terrain/Terrain.h"

namespace {

// Both counters are made on the first frame pass and kept for the rest of the run.
ProfileCounter* frameTimeCounter = nullptr;
ProfileCounter* cullingCounter = nullptr;


// ColorBits is shared evenly by four channels in integer division: 32 gives 8 bits each, 24 gives
// 6.
bool openWindow() {
    ConfigTable& config = AppState.config;
    int channelBits = config["ColorBits"] / 4;
    return Window::Open(config["ScreenX"], config["ScreenY"], channelBits, channelBits, channelBits,
                        channelBits, config["DepthBits"], 0, config["Fullscreen"] != 0);
}

void registerInput() {
    // The pointer and wheel are read before the callbacks go in, so the stored last values are
    // real readings and not the zeros AppState starts with.
    Window::GetMousePos(&AppState.lastMouseX, &AppState.lastMouseY);
    AppState.lastMouseWheel = Window::GetMouseWheel();
    Window::SetKeyCallback(keyCallback);
    Window::SetMouseButtonCallback(mouseButtonCallback);
    Window::SetMousePosCallback(mousePosCallback);
    Window::SetMouseWheelCallback(mouseWheelCallback);
    Window::SetKeyRepeat(true);
    Window::SetCursorCaptured(true);
    // Must come before the start scripts run, since a script can load a map and its build reports
    // through these hooks.
    installBuildProgressView();
}

// Runs after a failed startup too, so a step added here has to cope with a subsystem that was
// never initialized.
void exitSequence() {
    // Pictures read but not yet written (one is written a frame).
    writeWaitingScreenshots();
    reportWaitingProfilePicture();
    // Released by hand because AppState is global: its destructor would free the terrain only
    // after the render shutdowns below.
    AppState.terrain.reset();
    DepthSetup::Shutdown();
    ShaderManager::Shutdown();
    SoundSystem::Shutdown();
    shutdown();
}

}  // namespace

namespace {
// startup takes no arguments, so runApplication leaves the parsed command line here for the start
// scripts.
CommandLine commandLine;
}  // namespace

// Returns false when the configuration, GLFW, the screen size or the window fails. Failures of the
// GL extensions or of sound are only printed and the start goes on.
bool startup() {
    std::memset(AppState.keyState, 0, sizeof AppState.keyState);
    std::memset(AppState.pendingPresses, 0, sizeof AppState.pendingPresses);

    // Comes first because the window, viewport, depth setup and camera all take their sizes from
    // this table.
    if (readConfig() != 0) {
        std::printf("Could not read configuration file, run config.exe!\n");
        return false;
    }
    if (!Window::Init()) {
        std::printf("GLFW failed to initialize!\n");
        return false;
    }
    std::printf("GLFW initialized\n");
    std::fflush(stdout);
    // Without a positive size the viewport and the camera's aspect ratio
    // would be 0 (a division by zero), however large the window GLFW picks.
    bool sizeValid = AppState.config["ScreenX"] > 0 && AppState.config["ScreenY"] > 0;
    if (!sizeValid) std::printf("ERROR: config.cfg needs positive ScreenX and ScreenY values\n");
    // A bad size skips openWindow through the short circuit, so ScreenX = 0 prints both messages.
    // Window::Init has succeeded by now, hence the Terminate that the earlier failures lack.
    if (!sizeValid || !openWindow()) {
        std::printf("Could not set Video Mode\n");
        Window::Terminate();
        return false;
    }
    Window::SetWindowSizeCallback(windowSizeCallback);

    Console::Print("OpenGL initialized\n");
    Log::Printf(50, "Video Mode set to %dbit Color and %dbit Depth\n", AppState.config["ColorBits"],
                AppState.config["DepthBits"]);

    // GLEW looks up the GL entry points in the current context, so this has to follow openWindow.
    if (glewInit() != GLEW_OK)
        Console::Print("ERROR: OpenGL extenstions failed to initialize!\n");
    else
        Console::Print("OpenGL extensions initialized\n");

    MaterialManager::Init();
    Console::Print("Material Manager initialized\n");
    Console::LoadTexture("console.dds");

    glViewport(0, 0, AppState.config["ScreenX"], AppState.config["ScreenY"]);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // Before the camera's projection, which follows the depth convention.
    DepthSetup::Init(AppState.config["ScreenX"], AppState.config["ScreenY"], wantsReversedDepth(AppState.config));
    glClearColor(0, 0, 0, 1);

    if (startAudio())
        Console::Print("OpenAL initialized\n");
    else
        Console::Print("ERROR: OpenAL failed to initialize!\n");

    Font::Load("verdana.glf");
    Console::Print("Font initialized\n");

    calibrateTimer();
    AppState.frameTimer.reset();
    Console::Print("Timer initialized, Measured CPU speed: ");
    char speed[50];
    // Ticks per second scaled to millions: a tick of 0.0000000005 s prints 2000.00Mhz.
    std::snprintf(speed, sizeof speed, "%.2fMhz\n", 0.000001 / secondsPerTick);
    Console::Print(speed);

    AppState.camera.setup(AppState.config["ScreenX"], AppState.config["ScreenY"], 45.0f, 0.5f, 5000.0f);
    Console::Print("Camera set to 45 degree fov and 5000 units view distance\n");

    registerInput();
    Console::Print("Mouse and Keyboard Callbacks registered\n");

    Console::LoadTexture("console.dds");
    // Scripts run once window, sound, font, camera and input are set up, because their commands
    // may use any of these.
    runStartScripts(commandLine);
    Console::ListCommands();
    // After the steps, so that their order stays as it always was.
    if (*DepthSetup::FallbackReason()) {
        Console::Print("Depth: standard, ");
        Console::Print(DepthSetup::FallbackReason());
        Console::Print("\n");
    }
    return true;
}

// Needs a terrain with a map: the pointer is used unchecked, and runFramePass tests both first.
void clampCameraToTerrain() {
    Terrain& terrain = *AppState.terrain;
    Vector3& position = AppState.camera.position;
    // The map is centred on the origin: 1025 vertices a side give 512, so x = 600 becomes 512.
    float half = static_cast<float>(terrain.VertsPerSide() >> 1);
    if (position.x < -half) position.x = -half;
    if (position.x > half) position.x = half;
    if (position.z < -half) position.z = -half;
    if (position.z > half) position.z = half;
    float lowest = lowestCameraHeight(terrain, AppState.camera, position.x, position.z);
    // Only ever raises the camera; a camera above the floor keeps its height.
    if (lowest > position.y) position.y = lowest;
    // Last, because the clearance depends on the position after clamping.
    AppState.camera.fitNearTo(eyeClearance(terrain, position));
}

// The frame time is taken first since steering advances by it, and steering follows input so that
// a flight or walk has the last word on the camera. The swap shows the picture the previous pass
// drew.
void updateFrame() {
    if (!Window::IsOpen()) {
        AppState.quit = true;
        return;
    }
    AppState.frameTime = AppState.frameTimer.tick();
    processInput();
    steerCamera();
    Window::SwapBuffers();
    AppState.camera.apply();
    DepthSetup::BeginScene();
    if (AppState.externalCam) {
        applyExternalView();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // Colour is not cleared here, so a pixel that no later draw covers keeps what the buffer
        // held.
        glClear(GL_DEPTH_BUFFER_BIT);
    }
}

// The tracks after the terrain's pass, on the map they were loaded for: a
// map built since drops them.
void drawLoadedTracks() {
    TrackSet& tracks = AppState.tracks;
    if (tracks.lines.empty()) return;
    const Terrain* terrain = AppState.terrain.get();
    if (!terrain || !tracks.BelongsTo(*terrain)) {
        // Dropped, not hidden: returning to the earlier map does not bring the tracks back.
        tracks.clear();
        return;
    }
    const Vector3& eye = AppState.camera.position;
    drawTracks(tracks, *terrain, eye.x, eye.y, eye.z);
}

void renderFrame() {
    updateFps();
    if (AppState.externalCam) AppState.camera.drawFrustum(0);
    // Ends the 3D part: the frustum belongs before it, the overlays after it.
    DepthSetup::PresentScene();
    begin2D();
    drawFpsLine();
    drawPositionLine();
    drawTrackNames(AppState.tracks);
    drawMapGuides();
    drawMeasureOverlay();
    Profiler::Draw();
    // The two captures stand on either side of the console drawing, which is all that makes their
    // pictures differ. Moving the console above this line would put it in both.
    captureRequestedScreenshot(ScreenshotView::WithoutConsole);
    if (AppState.consoleVisible) Console::Render();
    end2D();
    captureRequestedScreenshot(ScreenshotView::AsShown);
}

void shutdown() {
    Console::Print("Shutting down...\n");
    Font::Release();
    stopAudio();
}

// When updateFrame sets quit, the rest of the pass still runs; the loop tests the flag only
// between passes.
void runFramePass() {
    if (!frameTimeCounter) frameTimeCounter = Profiler::CreateCounter("Frame Time", 0.2f, 5.0f);
    frameTimeCounter->Start();
    // Acts on the position the previous pass left, before this pass's input and steering.
    if (AppState.terrain && AppState.terrain->HasMap()) clampCameraToTerrain();
    updateFrame();
    if (!cullingCounter) cullingCounter = Profiler::CreateCounter("Terrain Culling", 0.2f, 4.0f);
    cullingCounter->Start();
    // Follows updateFrame so that culling sees the camera as moved and applied in this pass.
    if (AppState.terrain) AppState.terrain->Cull();
    cullingCounter->Stop();
    AppState.triangleCount = 0;
    if (AppState.terrain) AppState.triangleCount += AppState.terrain->Render();
    drawLoadedTracks();
    const Vector3& eye = AppState.camera.position;
    drawMeasureMarks(AppState.terrain.get(), eye.x, eye.y, eye.z);
    renderFrame();
    frameTimeCounter->Stop();
}

int runApplication(int argc, const char* const* argv) {
    // Under a file-size limit a screenshot or the log file would otherwise end
    // the viewer; a refused write is reported as a full disk is.
    ignoreFileSizeSignal();
    // The driver's per-frame scratch stays ours between frames (see
    // base/HeapRoom.h): 128 MB holds a frame of a few million triangles.
    keepFrameScratch(size_t(128) << 20);
    // Faulty arguments are printed and the start goes on; only help returns early, before any
    // window or configuration is touched.
    CommandLine line = parseCommandLine(argc, argv);
    if (line.help) {
        std::printf("%s", usageText());
        return 0;
    }
    // Before the window opens the log is standard output.
    for (const std::string& error : line.errors) std::printf("%s", error.c_str());
    commandLine = line;
    if (startup()) {
        while (!AppState.quit) runFramePass();
    }
    exitSequence();
    return 0;
}
