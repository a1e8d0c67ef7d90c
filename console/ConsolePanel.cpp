// Placeholder until the console panel is drawn.
#include "console/Console.h"

void Console::LoadTexture(const std::string&) {}
void Console::Render() {}
