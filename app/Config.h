#pragma once
// The configuration file "config.cfg": video mode, terrain switches and the
// input bindings, plus the table of key names used by the bindings.
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "app/ConfigTable.h"

struct TerrainSettings;


// Reads "config.cfg" from the working directory into AppState.config and
// AppState.actions. 0 on success, -1 when the file cannot be opened.
int readConfig();

// The reader itself, on any stream. Returns false when a value in a key
// section is not a decimal integer: reading stops there, and everything read
// before that point stands.
bool parseConfig(std::istream& in, ConfigTable& config, std::vector<VelnAction>& actions);

// The terrain's storage switches from the configuration ("UseVBO",
// "UnalignedVBO", "VboChunk", "WireframeAsLines"); readConfig applies them.
void applyTerrainConfig(const ConfigTable& config, TerrainSettings& settings);

// "StandardDepth" in [VIDEO]: 0 or no key, reversed float depth where the
// driver offers it; any other value, the standard depth set-up in the
// window's own buffer.
bool wantsReversedDepth(const ConfigTable& config);

// Key name from the file ("KEY_A", "ESCAPE", "MOUSE_X", ...) -> key code; 0 for
// any name not in the table. Exact, case-sensitive.
int keyCodeFromName(const std::string& name);

// Holds the window at the configured "ScreenX" x "ScreenY".
void windowSizeCallback(int width, int height);
