#pragma once
// The console script veln-import writes beside a heightmap: typed as
// "script NAME", it loads the map and its base map and starts the flight
// over it.
#include <string>
#include <vector>

#include "FirstView.h"

namespace vimport {

struct StartScript {
    std::string source;       // what the map was made from, for the comment
    std::string heightmap;    // file names as the viewer finds them in its working directory
    std::string baseMap;      // "" for none
    std::vector<std::string> tracks;  // track files, as the viewer finds them
    int mapSize = 0;          // N; the patch size is the suggested one
    double verticalScale = 1; // the viewer's world units up per 1/512 sample step
    double fogDensity = 0, moveSpeed = 0;
    double farDistance = 0;   // > 0: the camera's far distance must reach this far
    bool water = true;        // false: no sample lies under the water plane, so the script sets it off
    // The base map holds the data's own colours (the data look): shown as
    // they are, without the detail texture's roughening, whose strength
    // follows the default map's invented kinds of ground.
    bool plainBaseMap = false;
    Pose pose;
};

// The script's text: one command a line, as typed with autotype off.
std::string startScriptText(const StartScript& s);

}  // namespace vimport
