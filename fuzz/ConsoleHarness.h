#pragma once
// Shared by the two console targets: a console with the real command set, in
// a scratch folder, whose map-building commands reach a terrain that refuses
// every build (the map builds have a target of their own with bounded sizes;
// here a typed "tercreatemap 32768 2" would only measure the machine).
#include <memory>

#include "FuzzSupport.h"
#include "app/AppState.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

namespace fuzz {

inline void prepareConsole() {
    static const bool prepared = [] {
        enterScratchDir();
        AppState.terrainSettings.useBufferObjects = 0;
        AppState.terrain = std::make_unique<Terrain>(AppState.camera, AppState.terrainSettings);
        AppState.terrain->SetReady(false);
        return true;
    }();
    (void)prepared;
    // Each input starts on an empty command line with autotype on.
    Console::State& s = Console::state();
    s.input.clear();
    s.currentNode = &s.root;
    s.paramIndex = -1;
    s.autotype = true;
    s.scrollOffset = 0;
}

// The console's promises after any keys: the command line is a path in the
// trie, the parameter index is in range, the scroll offset is bounded.
inline void checkConsole() {
    Console::State& s = Console::state();
    const Console::CommandNode* node = s.currentNode;
    size_t depth = 0;
    while (node != &s.root) {
        require(node != nullptr, "the current node lies in the trie");
        node = node->parent;
        ++depth;
    }
    require(depth == s.input.size(), "the command line spells the path to the current node");
    require(s.paramIndex >= -1 && s.paramIndex < Console::ParamSlots, "the parameter index is in range");
    require(s.scrollOffset + s.visibleLines < Console::LineCount, "the scroll offset stays in the log");
    require(Log::ring().currentLine < Console::LineCount, "the current log line is in the ring");
    require(s.runningScripts.empty(), "every script has ended");
    Console::CommandLineText();
    Console::RecentLine(0);
}

}  // namespace fuzz
