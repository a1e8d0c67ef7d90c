#include "app/BuildProgressView.h"

#include <cstdio>
#include <vector>

#include "app/AppState.h"
#include "app/Overlay.h"
#include "app/Window.h"
#include "base/KeyCodes.h"
#include "base/Timer.h"
#include "console/Console.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/MaterialManager.h"
#include "render/RenderState.h"

namespace {

struct FinishedStep {
    BuildStep step;
    float seconds;
};

struct BuildView {
    bool building = false;
    float longAfter = 0.25f;
    Timer sinceStart;
    Timer stepTimer;
    BuildStep current = BuildStep::Heights;
    // Steps done but not yet logged: a build is logged only once it is long,
    // and then from its first step on.
    std::vector<FinishedStep> unlogged;
};

BuildView& view() {
    static BuildView v;
    return v;
}

int stepNumber(BuildStep step) { return static_cast<int>(step) + 1; }

bool isQuitKey(int code) {
    for (const VelnAction& binding : AppState.actions)
        if (binding.name == "Quit" && binding.code == code && code > 0) return true;
    return false;
}

// While a build runs, a press of the Quit key asks for the end, and a
// script that started the build runs no further line (its next build would
// hold the program again); other presses are dropped (a typed command must
// not start inside the build) and releases still clear the key table, so no
// key stays held.
void keyDuringBuild(int key, int action) {
    if (key < 0 || key >= KeyCodes::KeyCount) return;
    if (action != 0) {
        if (isQuitKey(key)) {
            AppState.quit = true;
            Console::StopScripts();
        }
    } else {
        AppState.keyState[key] = 0;
    }
}

void buttonDuringBuild(int button, int action) {
    if (button >= 0 && button <= 7) keyDuringBuild(KeyCodes::MouseButton0 + button, action);
}

void logFinishedSteps() {
    for (const FinishedStep& done : view().unlogged) {
        char line[80];
        std::snprintf(line, sizeof line, "Building terrain: %s done (%d/%d, %.2fs)\n", buildStepName(done.step),
                      stepNumber(done.step), BuildStepCount, double(done.seconds));
        Console::Print(line);
    }
    view().unlogged.clear();
}

void fillRect(float x1, float y1, float x2, float y2) {
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x1, y2);
    glVertex2f(x2, y2);
    glVertex2f(x2, y1);
    glEnd();
}

// The bar at `fraction` (0 to 1) with `label` over it ("" for none), over
// the console when it is open.
void drawBar(float fraction, const char* label) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    begin2D();
    if (AppState.consoleVisible) Console::Render();
    RenderState::DisableTexture2D();
    RenderState::SetColor(0, 0, 0, 0.8f);
    fillRect(20, 46, 80, 54);
    RenderState::SetColor(0.2f, 0.8f, 1, 1);
    fillRect(21, 47, 21 + 58 * fraction, 53);
    if (*label) Font::DrawText(label, 21, 42, 2, false);
    RenderState::SetColor(1, 1, 1, 1);
    end2D();
}

// `within`: how far the step `next` has come, 0 to 1.
void drawProgress(BuildStep next, float within = 0) {
    const float fraction = (static_cast<float>(next) + within) / BuildStepCount;
    char label[60] = "";
    if (next != BuildStep::Finished)
        std::snprintf(label, sizeof label, "Building terrain: %s...", buildStepName(next));
    drawBar(fraction, label);
}

void showAndListen() {
    Window::KeyFn keys = Window::GetKeyCallback();
    Window::ButtonFn buttons = Window::GetMouseButtonCallback();
    Window::SetKeyCallback(keyDuringBuild);
    Window::SetMouseButtonCallback(buttonDuringBuild);
    Window::SwapBuffers();
    Window::SetKeyCallback(keys);
    Window::SetMouseButtonCallback(buttons);
}

}  // namespace

void installBuildProgressView() {
    setBuildProgressHook(showBuildStep);
    MaterialManager::SetLoadProgressHook(showLoadProgress);
}

void showLoadProgress(float fraction) {
    const BuildView& v = view();
    if (!v.building || v.sinceStart.elapsed() <= v.longAfter) return;
    logFinishedSteps();
    drawProgress(v.current, fraction);
    showAndListen();
}

void showJobProgress(const char* label, float fraction) {
    drawBar(fraction < 0 ? 0 : fraction > 1 ? 1 : fraction, label ? label : "");
    showAndListen();
}

void setLongBuildSeconds(float seconds) { view().longAfter = seconds; }

void showBuildStep(BuildStep step) {
    BuildView& v = view();
    if (!v.building || step == BuildStep::Heights) {
        // A build that starts without reading or generating heights (a
        // rebuild of heights already there) starts at its first report.
        v.building = true;
        v.sinceStart.reset();
        v.stepTimer.reset();
        v.current = step;
        v.unlogged.clear();
        if (step == BuildStep::Finished) v.building = false;
        return;
    }
    v.unlogged.push_back({v.current, v.stepTimer.tick()});
    v.current = step;
    if (step == BuildStep::Finished) v.building = false;
    if (v.sinceStart.elapsed() <= v.longAfter) return;
    logFinishedSteps();
    drawProgress(step);
    showAndListen();
}
