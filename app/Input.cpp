#include "app/Input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "app/Measure.h"
#include "app/Screenshot.h"
#include "app/Window.h"
#include "camera/Pose.h"
#include "console/Console.h"

namespace {

enum class Kind { None, Quit, Console, FreeCursor, Pause, Screenshot, Pick, Held, Axis, Speed };

struct ActionInfo {
    const char* name;
    Kind kind;
    int component;  // CamMove or CamRotate index
    float step;
};

const ActionInfo actionTable[] = {
    {"Quit", Kind::Quit, 0, 0},
    {"Console", Kind::Console, 0, 0},
    {"FreeCursor", Kind::FreeCursor, 0, 0},
    {"Pause", Kind::Pause, 0, 0},
    {"Screenshot", Kind::Screenshot, 0, 0},
    {"Pick", Kind::Pick, 0, 0},
    {"CamMoveRight", Kind::Held, 0, 1},
    {"CamMoveLeft", Kind::Held, 0, -1},
    {"CamMoveUp", Kind::Held, 1, 1},
    {"CamMoveDown", Kind::Held, 1, -1},
    {"CamMoveForward", Kind::Held, 2, 1},
    {"CamMoveBackward", Kind::Held, 2, -1},
    {"CamPanLR", Kind::Axis, 0, 0.1f},
    {"CamPanUD", Kind::Axis, 1, 0.1f},
    {"CamRoll", Kind::Axis, 2, 0.1f},
    // Each step of its axis (the wheel's) doubles or halves the movement speed.
    {"CamSpeed", Kind::Speed, 0, 0},
};

const ActionInfo* findAction(const std::string& name) {
    for (const ActionInfo& info : actionTable)
        if (name == info.name) return &info;
    return nullptr;
}

// Code 0 is what a key name missing from the key table maps to; a key action
// bound to it never fires.
bool keyActive(int code) { return code > 0 && code < KeyCodes::KeyCount && AppState.keyState[code] != 0; }

// A one-shot action fires for a key held now or for a press that arrived
// since the last pass, however short it was.
bool pressPending(int code) { return code > 0 && code < KeyCodes::KeyCount && AppState.pendingPresses[code] != 0; }

void countPress(int code) {
    if (AppState.pendingPresses[code] < 255) AppState.pendingPresses[code]++;
}

// The press this one-shot action acted on is used up; a later binding on
// the same key sees it released in this pass.
void consumePress(int code) {
    AppState.keyState[code] = 0;
    if (AppState.pendingPresses[code] > 0) AppState.pendingPresses[code]--;
}

void toggleCursor() {
    AppState.cursorFree = !AppState.cursorFree;
    Window::SetCursorCaptured(!AppState.cursorFree);
}

}  // namespace

void keyCallback(int key, int action) {
    if (key < 0 || key >= KeyCodes::KeyCount) return;
    if (action != 0) {
        if (AppState.consoleVisible && Console::KeyPressed(key)) return;
        AppState.keyState[key] = 1;
        countPress(key);
    } else {
        AppState.keyState[key] = 0;
    }
}

void mouseButtonCallback(int button, int action) {
    if (button < 0 || button > 7) return;
    AppState.keyState[KeyCodes::MouseButton0 + button] = static_cast<unsigned char>(action);
    if (action != 0) countPress(KeyCodes::MouseButton0 + button);
}

void mousePosCallback(int x, int y) {
    AppState.mouseDelta[0] = x - AppState.lastMouseX;
    AppState.mouseDelta[1] = y - AppState.lastMouseY;
    AppState.lastMouseX = x;
    AppState.lastMouseY = y;
}

void mouseWheelCallback(int pos) {
    AppState.mouseDelta[2] = pos - AppState.lastMouseWheel;
    AppState.lastMouseWheel = pos;
}

void processInput() {
    float camMove[3] = {0, 0, 0};
    float camRotate[3] = {0, 0, 0};
    int speedSteps = 0;

    for (const VelnAction& binding : AppState.actions) {
        const ActionInfo* info = findAction(binding.name);
        if (!info) continue;
        int code = binding.code;
        switch (info->kind) {
        case Kind::Quit:
            if (!keyActive(code) && !pressPending(code)) break;
            AppState.quit = true;
            consumePress(code);
            return;
        case Kind::Console:
        case Kind::FreeCursor:
        case Kind::Pause:
        case Kind::Screenshot:
        case Kind::Pick:
            if (!keyActive(code) && !pressPending(code)) break;
            if (info->kind == Kind::Console) AppState.consoleVisible = !AppState.consoleVisible;
            if (info->kind == Kind::FreeCursor) toggleCursor();
            if (info->kind == Kind::Pause) AppState.paused = !AppState.paused;
            if (info->kind == Kind::Screenshot) requestNextScreenshot();
            if (info->kind == Kind::Pick) pickAtCursor();
            consumePress(code);
            break;
        case Kind::Held:
            if (keyActive(code)) camMove[info->component] += info->step;
            break;
        case Kind::Axis:
            if (!AppState.cursorFree && code >= 0 && code <= 2 && AppState.mouseDelta[code] != 0)
                camRotate[info->component] += info->step * static_cast<float>(AppState.mouseDelta[code]);
            break;
        case Kind::Speed:
            if (code >= 0 && code <= 2) speedSteps += AppState.mouseDelta[code];
            break;
        case Kind::None:
            break;
        }
    }

    Camera& camera = AppState.camera;
    if (camRotate[0] != 0) camera.rotate(camRotate[0], 0, 1, 0, true);
    if (camRotate[1] != 0) camera.rotate(camRotate[1], 1, 0, 0, false);
    if (camRotate[2] != 0) camera.rotate(camRotate[2], 0, 0, 1, false);

    if (speedSteps != 0) stepMoveSpeed(speedSteps);

    if (AppState.walking.on)
        walkCamera(camera, camMove, AppState.frameTime * AppState.moveSpeed);
    else
        camera.move(camMove[0] * AppState.frameTime * AppState.moveSpeed,
                    camMove[1] * AppState.frameTime * AppState.moveSpeed,
                    camMove[2] * AppState.frameTime * AppState.moveSpeed, false, 1);

    AppState.mouseDelta[0] = AppState.mouseDelta[1] = AppState.mouseDelta[2] = 0;
}

void setMoveSpeed(float value, const std::string& unit) {
    // The factors are exact decimals; rounded to float first they would shift
    // the speed by a step and the printed figures by a cent.
    if (unit == "kmh")
        value = static_cast<float>(value * 0.277777);
    else if (unit == "mph")
        value = static_cast<float>(value * 0.44704);
    else if (unit != "mps")
        Console::Print("Unknown unit, defaulting to mps (use 'kmh', 'mph' or 'mps')!\n");
    // On a map with a place, the speed is the one over the ground, in
    // metres; the camera flies it in world units, each `metresAcross` wide.
    const Georeference* geo = currentGeoreference();
    const double across = geo ? geo->metresAcross : 0;
    if (across > 0) {
        AppState.moveSpeed = static_cast<float>(value / across);
        char text[160];
        std::snprintf(text, sizeof text,
                      "Movement speed set to %.2fmps = %.2fkmh = %.2fmph over the ground (%.2f units/s)\n",
                      double(value), value * 3.6, value * 2.2369363, double(AppState.moveSpeed));
        Console::Print(text);
        return;
    }
    AppState.moveSpeed = value;
    char text[100];
    std::snprintf(text, sizeof text, "Movement speed set to %.2fmps = %.2fkmh = %.2fmph\n", double(value),
                  value * 3.6, value * 2.2369363);
    Console::Print(text);
}

void walkCamera(Camera& camera, const float move[3], float distance) {
    const double heading = cameraAngles(camera).heading * M_PI / 180;
    const double forward = double(move[2]) * distance, across = double(move[0]) * distance;
    // Heading 0 looks along +z with the right hand toward +x; 90 looks
    // along +x with it toward -z.
    camera.position.x += static_cast<float>(forward * std::sin(heading) + across * std::cos(heading));
    camera.position.z += static_cast<float>(forward * std::cos(heading) - across * std::sin(heading));
}

void stepMoveSpeed(int steps) {
    const Georeference* geo = currentGeoreference();
    const double across = geo && geo->metresAcross > 0 ? geo->metresAcross : 0;
    const double now = double(AppState.moveSpeed) * (across > 0 ? across : 1);
    const double next = std::clamp(now * std::pow(2.0, std::clamp(steps, -64, 64)), kLeastWheelSpeed, kMostWheelSpeed);
    setMoveSpeed(static_cast<float>(next), "mps");
}
