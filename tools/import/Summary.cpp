#include "Summary.h"

#include <cctype>
#include <filesystem>

#include "MapSize.h"

namespace vimport {

namespace {

bool typeable(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ',' || c == '-' || c == '.' || c == '/';
}

}  // namespace

bool typeableName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!typeable(c)) return false;
    return true;
}

std::string defaultOutputName(const std::string& input, int mapSize) {
    std::string stem = std::filesystem::path(input).stem().string();
    for (char& c : stem)
        if (!typeable(c) || c == '/') c = '-';
    if (stem.empty()) stem = "terrain";
    return stem + "-" + std::to_string(mapSize) + ".raw";
}

std::string terloadmapLine(const std::string& rawPath, int mapSize) {
    return "terloadmap " + rawPath + " " + std::to_string(mapSize) + " " + std::to_string(suggestPatchSize(mapSize));
}

}  // namespace vimport
