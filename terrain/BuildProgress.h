#pragma once
// Step reports of a terrain build. The terrain knows nothing of windows: the
// application installs a hook that logs and shows the progress of a build
// that takes longer than a moment, and listens for the Quit key meanwhile.

// The steps of building a map, in order; a build reports each one as it
// begins and Finished when it ends, whether it succeeded or not.
// The errors come before the index lists: their scratch is given back
// before the index chunk is taken, so it adds nothing to the build's peak.
enum class BuildStep { Heights, Textures, QuadTree, HeightChunks, PatchErrors, IndexLists, Finished };
constexpr int BuildStepCount = static_cast<int>(BuildStep::Finished);

// The step's name as the log shows it ("" for Finished).
const char* buildStepName(BuildStep step);

using BuildProgressHook = void (*)(BuildStep step);
// Null uninstalls the hook.
void setBuildProgressHook(BuildProgressHook hook);
void reportBuildStep(BuildStep step);
