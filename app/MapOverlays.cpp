/*
 * Draws the scale bar, compass and colour legend over the map view, laid out in window pixels and
 * converted to overlay units as they are drawn. drawMapGuides picks which of the three show, by
 * the user's choice or else by whether the map is placed, and finds the ground at the view's
 * centre once for both bar and compass. Each part notes what it drew in one shared layout record,
 * read through lastGuideLayout. The legend comes from a cache refilled when the loaded map
 * changes.
 */
#include "app/MapOverlays.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/RenderState.h"
#include "terrain/Terrain.h"

namespace {

// One slot per guide, indexed by the enum's value. An empty slot follows the map; a set one, even
// to false, overrides it.
std::optional<bool> chosen[3];
// Only the three drawn flags are cleared each frame, so the other fields of a guide that was not
// drawn still hold older values.
GuideLayout layout;

bool mapPlaced() {
    const Terrain* terrain = AppState.terrain.get();
    return terrain && terrain->HasMap() && terrain->Map().georeference.placed;
}

// The window in pixels and the overlay's units per pixel.
struct Screen {
    // The overlay runs from 0 to 100 along both axes: in a window 1600 pixels wide, x(400) is 25.
    // Starting at 1 keeps the divisions defined until the camera has a size.
    float width = 1, height = 1;
    float x(float px) const { return px * 100 / width; }
    float y(float py) const { return py * 100 / height; }
};

Screen screen() {
    const Camera& camera = AppState.camera;
    Screen s;
    if (camera.screenWidth > 0 && camera.screenHeight > 0) {
        s.width = float(camera.screenWidth);
        s.height = float(camera.screenHeight);
    }
    return s;
}

// A quad from pixel corners, untextured, in the current colour.
void quad(const Screen& s, float left, float top, float right, float bottom) {
    glBegin(GL_QUADS);
    glVertex2f(s.x(left), s.y(top));
    glVertex2f(s.x(left), s.y(bottom));
    glVertex2f(s.x(right), s.y(bottom));
    glVertex2f(s.x(right), s.y(top));
    glEnd();
}

void colourBytes(uint8_t r, uint8_t g, uint8_t b, float alpha = 1) {
    RenderState::SetColor(r / 255.0f, g / 255.0f, b / 255.0f, alpha);
}

// Texts drawn every frame: assigned into room kept for them.
std::string& textRoom() {
    static std::string text = [] {
        std::string t;
        t.reserve(256);
        return t;
    }();
    return text;
}

void text(const Screen& s, const char* line, float px, float py, float sizePx, bool alignRight = false) {
    std::string& t = textRoom();
    t.assign(line);
    RenderState::SetColor(1, 1, 1, 1);
    Font::DrawText(t, s.x(px), s.y(py), s.y(sizePx), alignRight);
}

// ---------------------------------------------------------------------------
// Scale bar: a white bar framed in black, bottom left, its length above it.

constexpr float kMargin = 16, kBarHeight = 6, kFrame = 2, kTextPx = 14;

// A window 1600 pixels wide allows a bar of 400; at 3 metres a pixel that is 1200 m, rounded down
// to 1000 m, so the bar reads "1 km" and is about 333 pixels long.
void drawScale(const Screen& s, const GroundScale& scale) {
    layout.scaleDrawn = true;
    const float left = kMargin, bottom = s.height - kMargin, top = bottom - kBarHeight;
    layout.barLeft = left;
    layout.barTop = top;
    layout.barBottom = bottom;
    // At most a quarter of the window's width, so the bar reads at a glance.
    layout.bar = chooseScaleBar(scale, s.width / 4);
    if (!layout.bar.shown) {
        text(s, "Scale: no ground at the centre", left, bottom - kTextPx, kTextPx);
        return;
    }
    const float right = left + float(layout.bar.pixels);
    RenderState::DisableTexture2D();
    RenderState::SetColor(0, 0, 0, 1);
    quad(s, left - kFrame, top - kFrame, right + kFrame, bottom + kFrame);
    RenderState::SetColor(1, 1, 1, 1);
    quad(s, left, top, right, bottom);
    text(s, layout.bar.label, left, top - kFrame - kTextPx - 2, kTextPx);
}

// ---------------------------------------------------------------------------
// Compass: a disc lying on the ground, seen as the camera sees the ground,
// with a red needle to north and a white one to south.

constexpr float kCompassRadius = 40, kCompassFromEdge = 60;
constexpr int kRingSegments = 48;

void ellipse(const Screen& s, float cx, float cy, float rx, float ry, GLenum mode) {
    glBegin(mode);
    for (int i = 0; i < kRingSegments; ++i) {
        const float a = float(i) * 6.2831853f / kRingSegments;
        glVertex2f(s.x(cx + rx * std::cos(a)), s.y(cy + ry * std::sin(a)));
    }
    glEnd();
}

// The needle's y already carries the tilt, so scaling both parts by r puts the tip on the squashed
// ring: looking north with tilt 0.5, the ring's radii are 40 and 20 pixels and the tip lies 20
// above the centre.
void drawCompass(const Screen& s, const CompassNeedle& needle) {
    layout.compassDrawn = true;
    layout.needle = needle;
    const float cx = s.width - kCompassFromEdge, cy = kCompassFromEdge, r = kCompassRadius;
    layout.compassX = cx;
    layout.compassY = cy;
    layout.compassRadius = r;
    if (!needle.known) return;
    const float tilt = float(needle.tilt);
    RenderState::DisableTexture2D();
    RenderState::SetColor(0, 0, 0, 0.45f);
    ellipse(s, cx, cy, r, r * tilt, GL_POLYGON);
    RenderState::SetColor(1, 1, 1, 0.9f);
    ellipse(s, cx, cy, r, r * tilt, GL_LINE_LOOP);
    // Screen y grows downward.
    const float nx = float(needle.x) * r, ny = -float(needle.y) * r;
    const float len = std::hypot(nx, ny);
    if (len < 1e-3f) return;
    const float halfWidth = 5;
    // The needle's direction turned a quarter and cut to 5 pixels: this gives the two corners
    // beside the centre that the red and white halves share.
    const float px = -ny / len * halfWidth, py = nx / len * halfWidth;
    glBegin(GL_TRIANGLES);
    RenderState::SetColor(0.86f, 0.12f, 0.12f, 1);
    glVertex2f(s.x(cx + nx), s.y(cy + ny));
    glVertex2f(s.x(cx + px), s.y(cy + py));
    glVertex2f(s.x(cx - px), s.y(cy - py));
    glEnd();
    glBegin(GL_TRIANGLES);
    RenderState::SetColor(0.95f, 0.95f, 0.95f, 1);
    glVertex2f(s.x(cx - nx), s.y(cy - ny));
    glVertex2f(s.x(cx - px), s.y(cy - py));
    glVertex2f(s.x(cx + px), s.y(cy + py));
    glEnd();
    // "N" beyond the needle's tip, centred on its direction.
    const float tx = cx + nx / len * (len + 10), ty = cy + ny / len * (len + 10);
    text(s, "N", tx - 4, ty - kTextPx / 2, kTextPx);
}

// ---------------------------------------------------------------------------
// Legend: a swatch and its height a row, highest first, on a dark panel.

constexpr float kLegendTop = 120, kRow = 18, kSwatchWidth = 24, kSwatchHeight = 12, kLegendWidth = 170;

// The legend of one map, kept while that map is loaded. A map is told from
// the one before by its samples, its file and its VRT's reading (a map
// loaded again reads its VRT again, which may have changed).
struct LegendCache {
    // Tells an untouched cache from one filled while no map was loaded, as both have null heights.
    bool filled = false;
    const uint16_t* heights = nullptr;
    int size = -1;
    std::string path;
    unsigned reads = 0;
    Legend legend;
    std::vector<std::string> labels;

    // Samples are compared by address, not content; size, path and read count catch a new map
    // whose samples land at the same address.
    bool holds(const LoadedMap* map) const {
        if (!filled) return false;
        if (!map) return heights == nullptr;
        return heights == map->heights && size == map->size && path == map->path && reads == georeferenceReads();
    }
};

LegendCache& legendCache() {
    static LegendCache cache;
    return cache;
}

// legendFor may scan the map's samples when the tint was not recorded, too much work for each
// frame, so the legend and its labels are kept until the map differs.
const Legend& refreshedLegend() {
    LegendCache& c = legendCache();
    const Terrain* terrain = AppState.terrain.get();
    const LoadedMap* map = terrain && terrain->HasMap() ? &terrain->Map() : nullptr;
    if (c.holds(map)) return c.legend;
    c.filled = true;
    c.heights = map ? map->heights : nullptr;
    c.size = map ? map->size : -1;
    c.path = map ? map->path : "";
    c.reads = georeferenceReads();
    c.legend = legendFor(map);
    c.labels.clear();
    // Labels run parallel to the rows, water included; drawLegend indexes both with the same i.
    for (const LegendRow& row : c.legend.rows) {
        char label[40];
        if (row.water)
            std::snprintf(label, sizeof label, "Water");
        else
            std::snprintf(label, sizeof label, "%.0f m", row.metres);
        c.labels.push_back(label);
    }
    return c.legend;
}

void drawLegend(const Screen& s) {
    const Legend& legend = refreshedLegend();
    const LegendCache& c = legendCache();
    layout.legendDrawn = true;
    // Points into the static cache, so the pointer stays valid but what it shows changes when the
    // legend is refilled.
    layout.legend = &legend;
    layout.swatches.clear();
    const float right = s.width - 8;
    if (!legend.message.empty()) {
        text(s, legend.message.c_str(), right, kLegendTop, 12, true);
        return;
    }
    const float left = right - kLegendWidth;
    const float rowsTop = kLegendTop + kRow + 4;
    // Thirteen rows, twelve heights and the water, start at 142 and end at 376; a note adds a
    // further 18 pixels, its absence 4 of padding.
    const float bottom = rowsTop + kRow * float(legend.rows.size()) + (legend.note.empty() ? 4 : kRow);
    RenderState::DisableTexture2D();
    RenderState::SetColor(0, 0, 0, 0.5f);
    quad(s, left, kLegendTop - 4, right, bottom);
    for (size_t i = 0; i < legend.rows.size(); ++i) {
        const LegendRow& row = legend.rows[i];
        const float top = rowsTop + kRow * float(i);
        RenderState::DisableTexture2D();
        colourBytes(row.r, row.g, row.b);
        quad(s, left + 8, top, left + 8 + kSwatchWidth, top + kSwatchHeight);
        // The swatch's centre in overlay units, unlike the bar's and compass's places, which are
        // recorded in pixels.
        layout.swatches.push_back({s.x(left + 8 + kSwatchWidth / 2), s.y(top + kSwatchHeight / 2)});
    }
    text(s, legend.title.c_str(), left + 8, kLegendTop, kTextPx);
    for (size_t i = 0; i < legend.rows.size(); ++i)
        text(s, c.labels[i].c_str(), left + 16 + kSwatchWidth, rowsTop + kRow * float(i) - 1, kTextPx);
    if (!legend.note.empty())
        text(s, legend.note.c_str(), right - 4, rowsTop + kRow * float(legend.rows.size()) + 2, 11, true);
}

}  // namespace

// With no choice made, a placed map shows all three guides and an unplaced one shows none.
bool guideShown(MapGuide guide) {
    const std::optional<bool>& choice = chosen[int(guide)];
    return choice ? *choice : mapPlaced();
}

void chooseGuide(MapGuide guide, bool on) { chosen[int(guide)] = on; }

void forgetGuideChoices() {
    for (std::optional<bool>& choice : chosen) choice.reset();
}

// A live reference: the next drawMapGuides changes it, so copy what must outlast the frame.
const GuideLayout& lastGuideLayout() { return layout; }

const Legend& currentLegend() { return refreshedLegend(); }

void drawMapGuides() {
    // Cleared ahead of the early returns, so a frame that draws nothing reports nothing drawn.
    layout.scaleDrawn = layout.compassDrawn = layout.legendDrawn = false;
    const Terrain* terrain = AppState.terrain.get();
    if (!terrain || !terrain->HasMap()) return;
    const bool scale = guideShown(MapGuide::Scale), compass = guideShown(MapGuide::Compass),
               legend = guideShown(MapGuide::Legend);
    if (!scale && !compass && !legend) return;
    const Screen s = screen();
    const Georeference* geo = currentGeoreference();
    const Camera& camera = AppState.camera;
    // Left at its defaults when only the legend shows, which needs no ground and so spares the ray
    // march.
    GroundScale ground;
    if (scale || compass)
        ground = groundScaleAtCentre(camera, DrawnGround{terrain->Map(), terrain->Heights(), terrain->DrawsWater()}, geo);
    // The needle turns both ways round; no face of it is a back face.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    if (scale) drawScale(s, ground);
    if (compass) drawCompass(s, northOnScreen(camera, geo, ground.centre));
    if (legend) drawLegend(s);
    if (culling) glEnable(GL_CULL_FACE);
    RenderState::SetColor(1, 1, 1, 1);
}
