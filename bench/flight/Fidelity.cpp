/*
 * Renders a set of visible patches to an RGB picture and measures how far two pictures differ. The
 * patches are linked back into the terrain, drawn at their own levels or at substituted ones, and
 * the frame is read back. Level lists are indexed by the terrain's patch order, not by place in
 * the visible list, so levels recorded for one visible set can be applied to another.
 */
#include "bench/flight/Fidelity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/App.h"
#include "camera/Camera.h"
#include "render/GL.h"
#include "terrain/Terrain.h"

PictureDistance pictureDistance(const Picture& a, const Picture& b) {
    PictureDistance d;
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return d;
    double squares = 0;
    size_t off = 0;
    for (size_t p = 0; p < a.rgb.size(); p += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int diff = int(a.rgb[p + c]) - int(b.rgb[p + c]);
            squares += double(diff) * double(diff);
            worst = std::max(worst, std::abs(diff));
        }
        // A pixel counts once, by its worst channel: differences of 9, 0 and 20 add one, while 8,
        // 8 and 8 add none.
        off += worst > 8;
    }
    d.rmse = std::sqrt(squares / double(a.rgb.size()));
    d.offShare = double(off) / double(a.rgb.size() / 3);
    return d;
}

void relinkVisible(Terrain& terrain, TerrainPatch* const* visible, int count) {
    terrain.SetVisible(visible, count);
}

Picture scenePicture(Terrain& terrain, TerrainPatch* const* visible, int count) {
    updateFrame();
    relinkVisible(terrain, visible, count);
    terrain.Render();
    glFinish();
    Picture p;
    p.width = int(terrain.ViewCamera().screenWidth);
    p.height = int(terrain.ViewCamera().screenHeight);
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    // The buffer holds rows of exactly width * 3 bytes. With GL's default alignment of 4, a width
    // of 1023 would pad each row from 3069 to 3072 bytes and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, p.width, p.height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

std::vector<int> visibleLevels(const Terrain& terrain, TerrainPatch* const* visible, int count) {
    const int n = terrain.PatchSize() > 0 ? (terrain.VertsPerSide() - 1) / terrain.PatchSize() : 0;
    std::vector<int> levels(size_t(n) * size_t(n), -1);
    for (int i = 0; i < count; ++i) levels[size_t(terrain.IndexOf(*visible[i]))] = visible[i]->level;
    return levels;
}

Picture scenePictureAt(Terrain& terrain, TerrainPatch* const* visible, int count, const std::vector<int>& levels) {
    std::vector<uint8_t> own(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        own[size_t(i)] = visible[i]->level;
        const int level = levels[size_t(terrain.IndexOf(*visible[i]))];
        if (level >= 0) visible[i]->level = uint8_t(level);
    }
    Picture picture = scenePicture(terrain, visible, count);
    for (int i = 0; i < count; ++i) visible[i]->level = own[size_t(i)];
    return picture;
}
