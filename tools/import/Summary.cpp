/*
 * Checks and builds names against the one set of characters typeable() accepts, and puts the load
 * command together. whyUntypeable() reports the first character that fails, while
 * defaultOutputName() replaces such characters.
 */
#include "Summary.h"

#include <cctype>
#include <filesystem>

#include "MapSize.h"

namespace vimport {

namespace {

bool typeable(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == '/';
}

}  // namespace

std::string whyUntypeable(const std::string& name) {
    if (name.empty()) return "it is empty";
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') return "the console types capitals as small letters";
        if (c == ' ') return "a space ends the name";
        if (!typeable(c)) {
            std::string shown = std::isprint(static_cast<unsigned char>(c)) ? std::string("'") + c + "'" : "a control or non-ASCII byte";
            return "the console cannot type " + shown + " (only a-z 0-9 , - . /)";
        }
    }
    return "";
}

std::string defaultOutputName(const std::string& input, int mapSize) {
    std::filesystem::path path(input);
    // "dems/" has an empty last part; its parent path is "dems", which gives the stem.
    if (!path.has_filename()) path = path.parent_path();  // a folder given as "dems/"
    std::string stem = path.stem().string();
    for (char& c : stem) {
        // Lowered before the test, or capitals would become dashes: "My Map.tif" at N = 1024 gives
        // "my-map-1024.raw".
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!typeable(c) || c == '/') c = '-';
    }
    if (stem.empty()) stem = "terrain";
    return stem + "-" + std::to_string(mapSize) + ".raw";
}

std::string terloadmapLine(const std::string& rawPath, int mapSize) {
    return "terloadmap " + rawPath + " " + std::to_string(mapSize) + " " + std::to_string(suggestPatchSize(mapSize));
}

}  // namespace vimport
