#pragma once
// The window the GL benchmarks draw in: 1024 x 768, buffer objects in 512 kB
// chunks, depth test and back-face culling on, the viewer's 45 degree
// projection out to 5000. Needs a display (Xvfb will do); false without one.
#include "app/AppState.h"
#include "app/Window.h"
#include "render/GL.h"
#include "render/MaterialManager.h"

inline bool openBenchWindow() {
    AppState.config["ScreenX"] = 1024;
    AppState.config["ScreenY"] = 768;
    AppState.terrainSettings.useBufferObjects = 1;
    AppState.terrainSettings.chunkSize = 512;
    if (!Window::Init() || !Window::Open(1024, 768, 8, 8, 8, 8, 24, 0, false)) return false;
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) return false;
    MaterialManager::Init();
    glViewport(0, 0, 1024, 768);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    AppState.camera.setup(1024, 768, 45.0f, 0.5f, 5000.0f);
    return true;
}
