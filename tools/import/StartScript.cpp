#include "StartScript.h"

#include <cmath>
#include <cstdio>

#include "Summary.h"

namespace vimport {

namespace {

std::string number(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // "-0.0" would be typed as a minus and a zero.
    if (s.find_first_not_of("-0.") == std::string::npos) s = decimals ? "0." + std::string(decimals, '0') : "0";
    return s;
}

// A comment holds anything but a line break.
std::string commentSafe(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

std::string startScriptText(const StartScript& s) {
    std::string t;
    t += "# Made by veln-import from " + commentSafe(s.source) + ".\n";
    t += "# Loads the map and its base map and starts over its highest relief.\n";
    t += terloadmapLine(s.heightmap, s.mapSize) + "\n";
    // Right after the load, which sets it back to 1.
    t += "tersetverticalscale " + number(s.verticalScale, 6) + "\n";
    if (!s.baseMap.empty()) t += "tersetbasemap " + s.baseMap + "\n";
    if (!s.baseMap.empty() && s.plainBaseMap) {
        t += "# The base map's colours are the data's: no detail texture over them.\n";
        t += "tersetdetail 0\n";
    }
    // Set, not flipped, so that running the script again (or after another
    // map's script) leaves the same view.
    if (s.water) {
        t += "tersetwater 1\n";
    } else {
        t += "# No sample lies under the water plane: without water the land ends at the sky.\n";
        t += "tersetwater 0\n";
    }
    t += "# The marker box belongs to the default maps.\n";
    t += "setmarker 0\n";
    t += "tersetpixelerror 3\n";
    if (s.farDistance > 0) t += "camsetviewdistance 0.5 " + number(s.farDistance, 0) + "\n";
    t += "setfogdensity " + number(s.fogDensity, 6) + "\n";
    t += "setmovementspeed " + number(s.moveSpeed, 2) + " mps\n";
    if (!s.tracks.empty()) t += "# Tracks and places onto the map.\n";
    for (const std::string& track : s.tracks) t += "terloadtrack " + track + "\n";
    t += "camsetposition " + number(s.pose.x, 2) + " " + number(s.pose.y, 2) + " " + number(s.pose.z, 2) + "\n";
    t += "camsetangles " + number(s.pose.heading, 2) + " " + number(s.pose.pitch, 2) + "\n";
    return t;
}

}  // namespace vimport
