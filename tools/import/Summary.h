#pragma once
// What veln-import tells the user: the console line to type and the figures
// that explain how the map was made.
#include <string>

namespace vimport {

// True when the viewer's console can type the name: it accepts only small
// letters, digits and , - . / (capitals become small letters).
bool typeableName(const std::string& name);
// Why the console cannot type the name, "" when it can.
std::string whyUntypeable(const std::string& name);

// "<input's name, lower case and typeable>-<N>.raw" in the current directory.
std::string defaultOutputName(const std::string& input, int mapSize);

// "terloadmap FILE N P" with the suggested patch size.
std::string terloadmapLine(const std::string& rawPath, int mapSize);

}  // namespace vimport
