#pragma once
// Shows a terrain build that takes longer than a moment: a log line for each
// finished step and a progress bar over the console, with the buffers
// swapped so the window shows them. The window's events are handled between
// steps; a Quit key pressed meanwhile ends the program once the build
// returns, and no other key reaches the console or the actions.
#include "terrain/BuildProgress.h"

// Installs the view as the terrain's build hook (start-up does this).
void installBuildProgressView();

// The hook: takes one step report.
void showBuildStep(BuildStep step);
// The texture loader's hook: a long step (a large texture) shown while it
// runs, `fraction` of the way through.
void showLoadProgress(float fraction);

// A long job of the application's own (a film): the same bar, `fraction`
// of the way, with `label` over it, drawn into the bound framebuffer and
// viewport and swapped into the window now. As during a build, only the
// Quit key is heard meanwhile (it sets AppState.quit).
void showJobProgress(const char* label, float fraction);

// A build counts as long, and is shown, once it has run this many seconds.
// Tests lower it to see short builds.
void setLongBuildSeconds(float seconds);
