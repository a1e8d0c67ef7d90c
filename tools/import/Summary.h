#pragma once
// What veln-import tells the user: the console line to type and the figures
// that explain how the map was made.
#include <string>

namespace vimport {

// Why the console cannot type the name, "" when it can: it accepts only
// small letters, digits and , - . / (capitals become small letters).
std::string whyUntypeable(const std::string& name);

// "<input's name, lower case and typeable>-<N>.raw" in the current directory.
std::string defaultOutputName(const std::string& input, int mapSize);

// "terloadmap FILE N P" with the suggested patch size.
std::string terloadmapLine(const std::string& rawPath, int mapSize);

}  // namespace vimport
