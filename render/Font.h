#pragma once
// The bitmap font every overlay text is drawn with (.glf files).
#include <string>
#include <vector>

#include "render/GL.h"

struct FontMetrics;

namespace Font {

void Load(const char* fileName);
void Release();
bool IsLoaded();
void DrawText(const std::string& text, float x, float y, float size, bool alignRight);
void DrawTextBox(std::string text, float x, float y, float maxWidth, float maxHeight, float size);

// The loaded glyph table (null when no font is loaded) and glyph texture.
const FontMetrics* Metrics();
GLuint Texture();

}  // namespace Font
