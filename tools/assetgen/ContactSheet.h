#pragma once
// One PNG that shows every generated texture side by side for a person to
// check: the sky as an unfolded cube, the terrain maps, the small textures,
// both font atlases and text set at the size the overlays use.
#include <string>
#include <vector>

#include "FontAtlas.h"
#include "Heightmap.h"
#include "Image.h"

namespace assetgen {

struct SheetInputs {
    std::vector<Image> skyFaces;  // RGBA, slice order, as decoded from the file
    Image colourMap, blendMap, detail, waterNormals, sphere, console;
    const Heightmap* heightmap = nullptr;
    const FontAtlas* bigFont = nullptr;
    const FontAtlas* smallFont = nullptr;
};

// Writes the sheet as an RGB PNG, replacing a regular file of that name; on
// failure `error` says why and the old file stays.
bool writeContactSheet(const SheetInputs& in, const std::string& path, std::string& error);

// Draws text into an RGB image the way the viewer does: quads of the glyph
// records' proportions, the atlas sampled bilinearly, alpha-blended.
void drawText(Image& rgb, const FontAtlas& font, const std::string& text, float x, float y, float lineHeight,
              Color colour);

}  // namespace assetgen
