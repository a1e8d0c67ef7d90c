// Placeholder: no font yet, so every draw draws nothing.
#include "render/Font.h"

namespace Font {
void Load(const char*) {}
void Release() {}
bool IsLoaded() { return false; }
void DrawText(std::string, float, float, float, bool) {}
void DrawTextBox(std::string, float, float, float, float, float) {}
}  // namespace Font
