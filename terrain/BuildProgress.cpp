/*
 * Passes each reported build step to one process-wide function pointer, and does nothing while
 * none is installed.
 */
#include "terrain/BuildProgress.h"

namespace {
BuildProgressHook installedHook = nullptr;
}

const char* buildStepName(BuildStep step) {
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // without a name.
    switch (step) {
    case BuildStep::Heights: return "heights";
    case BuildStep::Textures: return "textures and programs";
    case BuildStep::QuadTree: return "vertex grid and quadtree";
    case BuildStep::HeightChunks: return "height chunks";
    case BuildStep::PatchErrors: return "patch errors";
    case BuildStep::IndexLists: return "index lists";
    case BuildStep::Finished: break;
    }
    return "";
}

void setBuildProgressHook(BuildProgressHook hook) { installedHook = hook; }

void reportBuildStep(BuildStep step) {
    if (installedHook) installedHook(step);
}
