// The input callbacks and the per-frame input pass, driven as the window
// layer drives them, and the movement-speed setter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Input.h"
#include "app/Window.h"
#include "console/Console.h"
#include "support/TestSupport.h"

namespace {

constexpr int KeyW = 'W', KeyS = 'S', KeyD = 'D', KeyCaret = '^', KeyP = 'P';
constexpr float kPi = 3.14159265f;

class InputPass : public ::testing::Test {
protected:
    void SetUp() override {
        AppState.actions = {
            {"Quit", Window::KeyEsc},
            {"Console", KeyCaret},
            {"FreeCursor", Window::KeyTab},
            {"Pause", KeyP},
            {"CamMoveForward", KeyW},
            {"CamMoveBackward", KeyS},
            {"CamMoveLeft", 'A'},
            {"CamMoveRight", KeyD},
            {"CamMoveUp", ' '},
            {"CamMoveDown", Window::KeyLCtrl},
            {"CamPanLR", 0},
            {"CamPanUD", 1},
            {"CamRoll", 2},
        };
        std::fill(std::begin(AppState.keyState), std::end(AppState.keyState), 0);
        std::fill(std::begin(AppState.pendingPresses), std::end(AppState.pendingPresses), 0);
        std::fill(std::begin(AppState.mouseDelta), std::end(AppState.mouseDelta), 0);
        AppState.lastMouseX = AppState.lastMouseY = AppState.lastMouseWheel = 0;
        AppState.quit = AppState.paused = AppState.cursorFree = AppState.consoleVisible = false;
        AppState.moveSpeed = 100;
        AppState.frameTime = 0;
        resetCamera(0, 0, 0);
    }
    void TearDown() override {
        // Leave the console's command line empty for the next test.
        Console::State& s = Console::state();
        s.input.clear();
        s.currentNode = &s.root;
        s.paramIndex = -1;
        AppState.actions.clear();
    }

    static void resetCamera(float x, float y, float z) {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        std::copy(identity, identity + 16, AppState.camera.matrix);
    }
    static void press(int key) { keyCallback(key, 1); }
    static void release(int key) { keyCallback(key, 0); }
    static Vector3 position() { return AppState.camera.position; }
};

void expectVec(const Vector3& v, float x, float y, float z, float tol = 1e-3f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

TEST_F(InputPass, HeldKeyMovesBySpeedTimesFrameTimeAtAnyFrameRate) {
    // Turned to look along world +x, so the step must follow the front axis.
    AppState.camera.right = {0, 0, -1};
    AppState.camera.front = {1, 0, 0};
    press(KeyW);
    AppState.frameTime = 1.0f;
    processInput();
    expectVec(position(), 100, 0, 0);

    resetCamera(0, 0, 0);
    AppState.frameTime = 0.01f;
    for (int frame = 0; frame < 100; frame++) processInput();
    expectVec(position(), 0, 0, 100, 0.01f);

    release(KeyW);
    processInput();
    expectVec(position(), 0, 0, 100, 0.01f);
}

TEST_F(InputPass, OppositeKeysCancelAndPerpendicularOnesAdd) {
    AppState.frameTime = 0.5f;
    press(KeyW);
    press(KeyS);
    processInput();
    expectVec(position(), 0, 0, 0);
    release(KeyS);
    press(KeyD);
    processInput();
    // Not normalised: the diagonal is sqrt(2) times the speed.
    expectVec(position(), 50, 0, 50);
    EXPECT_NEAR(std::hypot(position().x, position().z), 100 * 0.5f * std::sqrt(2.0f), 1e-3f);
}

TEST_F(InputPass, MouseButtonsAreKeysToo) {
    AppState.actions = {{"CamMoveUp", 351}};
    mouseButtonCallback(1, 1);
    EXPECT_EQ(AppState.keyState[351], 1);
    AppState.frameTime = 0.1f;
    processInput();
    expectVec(position(), 0, 10, 0);
    mouseButtonCallback(1, 0);
    EXPECT_EQ(AppState.keyState[351], 0);
}

TEST_F(InputPass, BindingsThatNeverFire) {
    AppState.actions = {{"camMoveForward", KeyW}, {"Jump", KeyW}, {"CamMoveUp", 0}, {"CamPanLR", 5}};
    press(KeyW);
    AppState.keyState[0] = 1;
    AppState.mouseDelta[0] = 30;
    AppState.frameTime = 1;
    processInput();
    expectVec(position(), 0, 0, 0);
    expectVec(AppState.camera.front, 0, 0, 1, 1e-6f);
}

TEST_F(InputPass, MouseLookYawsAboutTheWorldAndPitchesAboutItself) {
    VELN_REQUIRE_GL();
    // Pitched down by 30 degrees first: a yaw must keep that pitch.
    AppState.camera.up = {0, std::cos(kPi / 6), std::sin(kPi / 6)};
    AppState.camera.front = {0, -std::sin(kPi / 6), std::cos(kPi / 6)};
    mousePosCallback(30, 0);
    processInput();
    EXPECT_NEAR(AppState.camera.front.y, -0.5f, 1e-5f);
    // 3 degrees to the right about the vertical.
    float heading = std::atan2(AppState.camera.front.x, AppState.camera.front.z) * 180 / kPi;
    EXPECT_NEAR(heading, 3.0f, 1e-3f);
    EXPECT_EQ(AppState.mouseDelta[0], 0);

    // The rotation does not depend on the frame time, and the mouse moving
    // down tilts the view down by 0.1 degree per pixel.
    resetCamera(0, 0, 0);
    AppState.frameTime = 5;
    mousePosCallback(30, 20);
    processInput();
    EXPECT_NEAR(AppState.camera.front.y, -std::sin(2 * kPi / 180), 1e-5f);
    EXPECT_NEAR(AppState.camera.front.x, 0, 1e-5f);
}

TEST_F(InputPass, OnlyTheLastMouseEventCounts) {
    VELN_REQUIRE_GL();
    mousePosCallback(10, 0);
    mousePosCallback(30, 0);
    EXPECT_EQ(AppState.mouseDelta[0], 20);
    EXPECT_EQ(AppState.lastMouseX, 30);
    processInput();
    float heading = std::atan2(AppState.camera.front.x, AppState.camera.front.z) * 180 / kPi;
    EXPECT_NEAR(heading, 2.0f, 1e-3f);
}

TEST_F(InputPass, WheelRolls) {
    VELN_REQUIRE_GL();
    mouseWheelCallback(1);
    EXPECT_EQ(AppState.mouseDelta[2], 1);
    processInput();
    expectVec(AppState.camera.right, std::cos(0.1f * kPi / 180), std::sin(0.1f * kPi / 180), 0, 1e-6f);
    expectVec(AppState.camera.front, 0, 0, 1, 1e-6f);
    EXPECT_EQ(AppState.mouseDelta[2], 0);
}

TEST_F(InputPass, FreeCursorStopsMouseLook) {
    press(Window::KeyTab);
    processInput();
    EXPECT_TRUE(AppState.cursorFree);
    mousePosCallback(30, 40);
    mouseWheelCallback(3);
    processInput();
    expectVec(AppState.camera.front, 0, 0, 1, 1e-6f);
    expectVec(AppState.camera.right, 1, 0, 0, 1e-6f);
    EXPECT_EQ(AppState.mouseDelta[0], 0);
    press(Window::KeyTab);
    processInput();
    EXPECT_FALSE(AppState.cursorFree);
}

TEST_F(InputPass, OneShotActionsFireOncePerPressEvent) {
    press(KeyCaret);
    press(KeyP);
    processInput();
    EXPECT_TRUE(AppState.consoleVisible);
    EXPECT_TRUE(AppState.paused);
    EXPECT_EQ(AppState.keyState[KeyCaret], 0);
    // Still held, no new press event: nothing fires.
    processInput();
    EXPECT_TRUE(AppState.consoleVisible);
    EXPECT_TRUE(AppState.paused);
    // A key repeat is a new press event ("^" is nothing to the open console).
    press(KeyCaret);
    processInput();
    EXPECT_FALSE(AppState.consoleVisible);
}

// A tap during a slow frame: press and release both arrive in one event
// poll, before the input pass runs.
TEST_F(InputPass, APressReleasedBeforeTheInputPassStillFiresItsOneShotAction) {
    struct Case {
        int key;
        bool AppStateRecord::*flag;
    } cases[] = {
        {KeyCaret, &AppStateRecord::consoleVisible},
        {Window::KeyTab, &AppStateRecord::cursorFree},
        {KeyP, &AppStateRecord::paused},
        {Window::KeyEsc, &AppStateRecord::quit},
    };
    for (const Case& c : cases) {
        SetUp();
        press(c.key);
        release(c.key);
        processInput();
        EXPECT_TRUE(AppState.*c.flag) << c.key;
        // Once per press: the next pass has nothing left to act on.
        AppState.quit = false;
        processInput();
        EXPECT_EQ(AppState.*c.flag, c.key != Window::KeyEsc) << c.key;
    }
    Window::SetCursorCaptured(true);
    // Two taps in one poll toggle twice, over two passes.
    SetUp();
    press(KeyP), release(KeyP), press(KeyP), release(KeyP);
    processInput();
    EXPECT_TRUE(AppState.paused);
    processInput();
    EXPECT_FALSE(AppState.paused);
    // A mouse button clicked within one poll fires too.
    AppState.actions = {{"Pause", 350}};
    mouseButtonCallback(0, 1);
    mouseButtonCallback(0, 0);
    processInput();
    EXPECT_TRUE(AppState.paused);
}

TEST_F(InputPass, AMovementKeyTappedBetweenTwoPassesDoesNotMove) {
    AppState.frameTime = 1;
    press(KeyW);
    release(KeyW);
    processInput();
    expectVec(position(), 0, 0, 0);
    // Held over the pass, it moves; a press the console took counts for nothing.
    press(KeyW);
    processInput();
    expectVec(position(), 0, 0, 100);
    AppState.consoleVisible = true;
    release(KeyW);
    press(KeyP);  // typed into the command line
    release(KeyP);
    AppState.consoleVisible = false;
    processInput();
    EXPECT_FALSE(AppState.paused);
}

TEST_F(InputPass, TwoBindingsOnOneKey) {
    AppState.actions = {{"Console", KeyCaret}, {"CamMoveUp", KeyCaret}};
    AppState.frameTime = 1;
    press(KeyCaret);
    processInput();
    EXPECT_TRUE(AppState.consoleVisible);
    expectVec(position(), 0, 0, 0);
}

TEST_F(InputPass, QuitEndsThePassEarly) {
    AppState.actions = {{"CamMoveForward", KeyW}, {"Quit", Window::KeyEsc}, {"Pause", KeyP}};
    AppState.frameTime = 1;
    press(KeyW);
    press(KeyP);
    press(Window::KeyEsc);
    mousePosCallback(30, 7);
    processInput();
    EXPECT_TRUE(AppState.quit);
    EXPECT_EQ(AppState.keyState[Window::KeyEsc], 0);
    expectVec(position(), 0, 0, 0);
    EXPECT_FALSE(AppState.paused);
    EXPECT_EQ(AppState.mouseDelta[0], 30);
    EXPECT_EQ(AppState.mouseDelta[1], 7);
}

TEST_F(InputPass, TheOpenConsoleTakesTheKeysItCanUse) {
    AppState.consoleVisible = true;
    press(KeyW);  // a letter: typed, not flown
    EXPECT_EQ(AppState.keyState[KeyW], 0);
    // Completion goes no further than "w": walk and wireframe part there.
    EXPECT_EQ(Console::state().input, "w");
    press(Window::KeyEsc);  // nothing to the console
    EXPECT_EQ(AppState.keyState[Window::KeyEsc], 1);
    press(KeyCaret);
    EXPECT_EQ(AppState.keyState[KeyCaret], 1);
    // Releases always reach the table.
    AppState.keyState[KeyD] = 1;
    release(KeyD);
    EXPECT_EQ(AppState.keyState[KeyD], 0);
    // Codes outside the table are ignored: a write at keyState[-1] or
    // keyState[400] would land in the fields around the table.
    AppState.consoleVisible = false;
    std::vector<unsigned char> record(sizeof AppState);
    std::memcpy(record.data(), static_cast<const void*>(&AppState), sizeof AppState);
    keyCallback(400, 1);
    keyCallback(-1, 1);
    keyCallback(1000, 0);
    EXPECT_EQ(std::memcmp(record.data(), static_cast<const void*>(&AppState), sizeof AppState), 0);
}

TEST(MoveSpeed, UnitsAndMessages) {
    struct Case {
        float value;
        const char* unit;
        float expected;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {36, "kmh", 9.999972f, {"Movement speed set to 10.00mps = 36.00kmh = 22.37mph"}},
        {10, "mph", 4.4704f, {"Movement speed set to 4.47mps = 16.09kmh = 10.00mph"}},
        {5, "mps", 5, {"Movement speed set to 5.00mps = 18.00kmh = 11.18mph"}},
        {10,
         "knots",
         10,
         {"Unknown unit, defaulting to mps (use 'kmh', 'mph' or 'mps')!",
          "Movement speed set to 10.00mps = 36.00kmh = 22.37mph"}},
        {10,
         "KMH",
         10,
         {"Unknown unit, defaulting to mps (use 'kmh', 'mph' or 'mps')!",
          "Movement speed set to 10.00mps = 36.00kmh = 22.37mph"}},
    };
    for (const Case& c : cases) {
        test::markLog();
        setMoveSpeed(c.value, c.unit);
        EXPECT_FLOAT_EQ(AppState.moveSpeed, c.expected) << c.unit;
        EXPECT_EQ(test::linesSinceMark(), c.lines) << c.unit;
    }
    setMoveSpeed(100, "mps");
}

// The conversion factors are decimal constants: a float-rounded factor moves
// the stored speed by a step and the printed figures by a cent.
TEST(MoveSpeed, ConversionsUseTheDecimalFactors) {
    setMoveSpeed(36, "kmh");
    EXPECT_EQ(AppState.moveSpeed, static_cast<float>(36 * 0.277777));
    test::markLog();
    setMoveSpeed(277777, "mps");
    EXPECT_EQ(test::linesSinceMark(),
              (std::vector<std::string>{"Movement speed set to 277777.00mps = 999997.20kmh = 621369.45mph"}));
    setMoveSpeed(100, "mps");
}
