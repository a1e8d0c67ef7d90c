/*
 * Draws an elevation profile as a panel in the 2D overlay, finds the profile point under the
 * cursor, and turns the profile into a summary line, CSV text or a PNG. Distances and heights are
 * scaled into the plot rectangle, and profileCursorIndex runs the distance scaling backwards with
 * the same rectangle, so the two must stay in step. Long profiles are first reduced to columns
 * kept in the ProfileView, which its owner must empty when the profile changes. The panel's
 * picture is read from the GL back buffer, so it needs the panel already drawn in the current
 * frame.
 */
#include "app/ProfilePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/AppState.h"
#include "app/Window.h"
#include "base/PngFile.h"
#include "render/Font.h"
#include "render/GL.h"
#include "render/RenderState.h"

namespace {

// Columns of the plot when a profile has more points than it can show.
constexpr int kColumns = 600;

// The last point stands for the whole length, which relies on the points being in order of
// distance, as does the search in profileCursorIndex.
double lastDistance(const GroundProfile& p) { return p.points.empty() ? 0 : p.points.back().distance; }

// The heights shown: the profile's range with a little room, never empty.
void heightRange(const GroundProfile& p, double& low, double& high) {
    // Heights from 200 to 700 give a span of 500 and a range of 160 to 740. A flat profile at 100
    // m takes the least span of 10 and shows 99.2 to 100.8, so drawProfilePanel does not divide by
    // zero.
    const double span = std::max(p.highest - p.lowest, p.metres ? 10.0 : 1.0);
    low = p.lowest - span * 0.08;
    high = p.highest + span * 0.08;
}

// Distances as the axis labels them: km on a map in metres.
double axisDistance(const GroundProfile& p, double d) { return p.metres ? d / 1000 : d; }

// A label in white whatever colour the text before it left.
std::string number(double v) {
    char text[40];
    // The code "^ffffff" is seven characters, a length that drawProfilePanel subtracts when it
    // centres a label. Values within 1e-9 of zero print as 0, which also avoids "-0".
    std::snprintf(text, sizeof text, "^ffffff%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

// Sorts the points into columns by distance and keeps the lowest and highest height of each. With
// a total of 1200, a point at 601 gives 300.5 and falls in column 300. Columns that receive no
// point stay NaN, which the drawing takes as a gap.
void makeColumns(ProfileView& view) {
    const GroundProfile& p = view.profile;
    const double total = lastDistance(p);
    const float none = std::numeric_limits<float>::quiet_NaN();
    view.columnLow.assign(kColumns, none);
    view.columnHigh.assign(kColumns, none);
    if (!(total > 0)) return;
    for (const ProfilePoint& q : p.points) {
        // The last point lies at the total itself and would give column 600, one past the end; the
        // clamp puts it in 599.
        const int c = std::clamp(int(q.distance / total * kColumns), 0, kColumns - 1);
        float& lo = view.columnLow[size_t(c)];
        float& hi = view.columnHigh[size_t(c)];
        const float h = float(q.height);
        // Comparisons with NaN are false, so the first height of a column needs the isnan test to
        // get in.
        if (std::isnan(lo) || h < lo) lo = h;
        if (std::isnan(hi) || h > hi) hi = h;
    }
}

// Opens its own glBegin, so it must be called outside another one. The colour is whatever was set
// before.
void quad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

}  // namespace

PanelRect profilePanelRect() { return {2, 64, 98, 98}; }
// In overlay units, inside the panel: the margins left free hold the height labels, the title
// above and the distance labels below.
PanelRect profilePlotRect() { return {11, 70, 95, 92}; }

// Gives round values between low and high, spaced by 1, 2, 5 or 10 times a power of ten. For 160
// to 740 with most = 5 the rough step is 116 and the power of ten 100; 100 is too small, so the
// step is 200 and the ticks are 200, 400 and 600. An empty, reversed or infinite range gives no
// ticks.
std::vector<double> axisTicks(double low, double high, int most) {
    std::vector<double> ticks;
    if (!(high > low) || most < 1 || !std::isfinite(low) || !std::isfinite(high)) return ticks;
    const double rough = (high - low) / most;
    double step = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (step * f >= rough) {
            step *= f;
            break;
        }
    // The small tolerance keeps a tick at the upper end that rounding would push just past it. The
    // size test allows most + 1 ticks, as 0 to 5 with most = 5 needs six, and also ends the loop
    // if the step is too small to change v.
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9 && ticks.size() <= size_t(most); v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
    return ticks;
}

// Returned without a line end, which the caller adds; snprintf cuts the line at 255 characters if
// the title is very long.
std::string profileSummary(const ProfileView& view) {
    const GroundProfile& p = view.profile;
    char text[256];
    if (p.metres)
        std::snprintf(text, sizeof text,
                      "Profile of %s: %.2f km along the ground, ascent %.0f m, descent %.0f m, lowest %.0f m, "
                      "highest %.0f m",
                      view.title.c_str(), p.alongGround / 1000, p.ascent, p.descent, p.lowest, p.highest);
    else
        std::snprintf(text, sizeof text,
                      "Profile of %s: %.1f along the ground, ascent %.1f, descent %.1f, lowest %.1f, highest %.1f "
                      "(world units)",
                      view.title.c_str(), p.alongGround, p.ascent, p.descent, p.lowest, p.highest);
    return text;
}

std::string profileCsv(const GroundProfile& p) {
    std::string text = p.metres ? "distance_m,lat,lon,height_m\n" : "distance,x,z,height\n";
    // A guess of 48 characters a row to spare reallocations; longer rows still fit, as the string
    // grows.
    text.reserve(text.size() + p.points.size() * 48);
    char line[128];
    for (const ProfilePoint& q : p.points) {
        if (p.metres)
            std::snprintf(line, sizeof line, "%.2f,%.8f,%.8f,%.3f\n", q.distance, q.lat, q.lon, q.height);
        else
            std::snprintf(line, sizeof line, "%.4f,%.4f,%.4f,%.4f\n", q.distance, q.x, q.z, q.height);
        text += line;
    }
    return text;
}

// Finds the point nearest in distance to the cursor. When the cursor is captured, unreadable or
// outside the plot, the index already held is returned, so the marker stays where it was last.
int profileCursorIndex(const ProfileView& view) {
    const GroundProfile& p = view.profile;
    double x = 0, y = 0;
    const Camera& camera = AppState.camera;
    if (p.points.empty() || !AppState.cursorFree || !camera.screenWidth || !camera.screenHeight ||
        !Window::GetCursorInWindow(&x, &y))
        return view.cursorIndex;
    const PanelRect plot = profilePlotRect();
    const double ux = x / camera.screenWidth * 100, uy = y / camera.screenHeight * 100;
    if (ux < plot.left || ux > plot.right || uy < plot.top || uy > plot.bottom) return view.cursorIndex;
    // The reverse of px in drawProfilePanel: with the plot from 11 to 95, ux = 53 is halfway, so a
    // total of 1200 gives d = 600.
    const double d = (ux - plot.left) / (plot.right - plot.left) * lastDistance(p);
    auto at = std::lower_bound(p.points.begin(), p.points.end(), d,
                               [](const ProfilePoint& q, double value) { return q.distance < value; });
    if (at == p.points.end()) return int(p.points.size()) - 1;
    // lower_bound gives the first point at or past d, so the one before it may be nearer. With
    // points at 590 and 615 and d = 600, 10 is less than 15 and the earlier one is taken; a tie
    // keeps the later.
    if (at != p.points.begin() && d - (at - 1)->distance < at->distance - d) --at;
    return int(at - p.points.begin());
}

void drawProfilePanel(ProfileView& view) {
    const GroundProfile& p = view.profile;
    if (p.points.size() < 2) return;
    const double total = lastDistance(p);
    // px divides by the total, so a profile without length is not drawn; written this way the test
    // also refuses NaN.
    if (!(total > 0)) return;
    double low = 0, high = 0;
    heightRange(p, low, high);
    const PanelRect panel = profilePanelRect(), plot = profilePlotRect();
    auto px = [&](double d) { return float(plot.left + (plot.right - plot.left) * d / total); };
    // Overlay y runs down, so heights are taken off the bottom edge: in a range of 160 to 740, a
    // height of 450 is halfway and lands at 81 between 92 and 70.
    auto py = [&](double h) { return float(plot.bottom - (plot.bottom - plot.top) * (h - low) / (high - low)); };

    RenderState::DisableTexture2D();
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The overlay's y runs down, which turns every area's winding over.
    const bool culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    RenderState::SetColor(0.05f, 0.07f, 0.1f, 0.9f);
    quad(panel.left, panel.top, panel.right, panel.bottom);

    // The grid at the ticks, then the frame.
    const std::vector<double> heightTicks = axisTicks(low, high, 5);
    // Chosen in the label's unit so that the labels are round: 5200 m becomes 5.2 km, which gives
    // ticks at each whole km from 0 to 5. They are turned back into metres wherever px places
    // them.
    const std::vector<double> distanceTicks = axisTicks(0, axisDistance(p, total), 8);
    RenderState::SetColor(1, 1, 1, 0.18f);
    glBegin(GL_LINES);
    for (const double h : heightTicks) {
        glVertex2f(plot.left, py(h));
        glVertex2f(plot.right, py(h));
    }
    for (const double t : distanceTicks) {
        const float x = px(p.metres ? t * 1000 : t);
        glVertex2f(x, plot.top);
        glVertex2f(x, plot.bottom);
    }
    glEnd();
    RenderState::SetColor(0.8f, 0.8f, 0.8f, 1);
    glBegin(GL_LINE_LOOP);
    glVertex2f(plot.left, plot.top);
    glVertex2f(plot.right, plot.top);
    glVertex2f(plot.right, plot.bottom);
    glVertex2f(plot.left, plot.bottom);
    glEnd();

    // The ground: filled under the heights, then their line. A profile of
    // more points than the plot has columns is drawn by its columns' lowest
    // and highest heights.
    const bool byColumns = p.points.size() > size_t(2 * kColumns);
    if (byColumns && view.columnLow.size() != size_t(kColumns)) makeColumns(view);
    // Runs twice, for the filled area and then for the line on top of it. breakHere ends the strip
    // at a gap and starts another; the open flag keeps a run of empty columns from starting a new
    // strip for each.
    auto drawGround = [&](bool filled) {
        glBegin(filled ? GL_QUAD_STRIP : GL_LINE_STRIP);
        bool open = false;
        auto vertex = [&](float x, float y) {
            if (filled) glVertex2f(x, plot.bottom);
            glVertex2f(x, y);
        };
        auto breakHere = [&] {
            if (!open) return;
            glEnd();
            glBegin(filled ? GL_QUAD_STRIP : GL_LINE_STRIP);
            open = false;
        };
        if (byColumns) {
            for (int c = 0; c < kColumns; ++c) {
                const float lo = view.columnLow[size_t(c)], hi = view.columnHigh[size_t(c)];
                if (std::isnan(lo)) {
                    breakHere();
                    continue;
                }
                const float x = float(plot.left + (plot.right - plot.left) * (c + 0.5) / kColumns);
                if (filled) {
                    vertex(x, py(hi));
                } else {
                    // Both ends are drawn, so a peak or dip narrower than a column still shows;
                    // the fill above needs just the highest.
                    glVertex2f(x, py(lo));
                    glVertex2f(x, py(hi));
                }
                open = true;
            }
        } else {
            for (const ProfilePoint& q : p.points) {
                // The break comes before the vertex, so nothing joins this point to the one ahead
                // of the gap.
                if (q.gapBefore) breakHere();
                vertex(px(q.distance), py(q.height));
                open = true;
            }
        }
        glEnd();
    };
    RenderState::SetColor(0.45f, 0.3f, 0.15f, 0.55f);
    drawGround(true);
    RenderState::SetColor(1, 0.85f, 0.2f, 1);
    glLineWidth(2);
    drawGround(false);
    glLineWidth(1);

    // The cursor marker.
    const int index = view.cursorIndex;
    // The index is set elsewhere, so it is checked against the points of this profile before use.
    if (index >= 0 && size_t(index) < p.points.size()) {
        const ProfilePoint& q = p.points[size_t(index)];
        const float x = px(q.distance), y = py(q.height);
        RenderState::SetColor(0, 0.9f, 1, 1);
        glBegin(GL_LINES);
        glVertex2f(x, plot.top);
        glVertex2f(x, plot.bottom);
        glEnd();
        quad(x - 0.5f, y - 0.6f, x + 0.5f, y + 0.6f);
    }

    // Labels: the title with the climb, the ticks, the units.
    RenderState::SetColor(1, 1, 1, 1);
    char text[160];
    if (p.metres)
        std::snprintf(text, sizeof text, "%s   %.2f km   ascent %.0f m   descent %.0f m", view.title.c_str(),
                      p.alongGround / 1000, p.ascent, p.descent);
    else
        std::snprintf(text, sizeof text, "%s   %.1f   ascent %.1f   descent %.1f (world units)", view.title.c_str(),
                      p.alongGround, p.ascent, p.descent);
    Font::DrawText(text, panel.left + 1, panel.top + 0.8f, 2, false);
    RenderState::SetColor(1, 1, 1, 1);
    for (const double h : heightTicks) Font::DrawText(number(h), plot.left - 0.6f, py(h) - 0.8f, 1.6f, true);
    for (const double t : distanceTicks) {
        // The width is estimated at 0.75 units a character: "^ffffff1.5" counts 3 after the code,
        // which makes 2.25 and moves the label 1.125 to the left.
        const std::string label = number(t);
        // Centred under its tick (the colour code takes no room).
        const float width = float(label.size() - 7) * 0.75f;
        Font::DrawText(label, px(p.metres ? t * 1000 : t) - width / 2, plot.bottom + 0.6f, 1.6f, false);
    }
    Font::DrawText(p.metres ? "^ffffffm" : "^ffffffheight", plot.left - 0.6f, plot.top - 2.4f, 1.6f, true);
    Font::DrawText(p.metres ? "^ffffffkm" : "^ffffffdistance", plot.right, plot.bottom + 2.4f, 1.6f, true);
    // The marker's figures in its colour, last: the font's colour code
    // changes the colour behind the render state's back, so it ends white
    // again, as the state believes.
    if (index >= 0 && size_t(index) < p.points.size()) {
        const ProfilePoint& q = p.points[size_t(index)];
        if (p.metres)
            std::snprintf(text, sizeof text, "^00e6ff%.2f km  %.0f m^ffffff", q.distance / 1000, q.height);
        else
            std::snprintf(text, sizeof text, "^00e6ff%.1f  %.1f^ffffff", q.distance, q.height);
        Font::DrawText(text, panel.right - 1, panel.top + 0.8f, 2, true);
    }
    RenderState::SetColor(1, 1, 1, 1);
    // Culling is turned back on only if it was on at the start, leaving the caller's state as
    // found.
    if (culling) glEnable(GL_CULL_FACE);
}

// Must run after drawProfilePanel and before the buffers are swapped, since it copies what stands
// in the back buffer, including anything else drawn over that rectangle.
bool saveProfilePanel(const std::string& path, std::string& error) {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0) {
        error = "there is no frame to read";
        return false;
    }
    const PanelRect r = profilePanelRect();
    // Rounded outwards to take in partly covered pixels: in a window 1280 wide, 25.6 becomes 25
    // and 1254.4 becomes 1255, a width of 1230.
    const int x0 = int(std::floor(r.left / 100 * width)), x1 = int(std::ceil(r.right / 100 * width));
    const int top = int(std::floor(r.top / 100 * height)), bottom = int(std::ceil(r.bottom / 100 * height));
    const int w = std::min(x1, width) - x0, h = std::min(bottom, height) - top;
    if (w <= 0 || h <= 0) {
        error = "the panel is off the window";
        return false;
    }
    std::vector<unsigned char> pixels(size_t(w) * h * 3), rows(pixels.size());
    // Rows must be packed without padding to fit the buffer. At 1230 pixels a row has 3690 bytes,
    // and GL's default alignment of 4 would step 3692 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // GL counts rows from the bottom: in a window 720 high the panel has top = 460 and h = 246, so
    // reading starts at row 14.
    glReadPixels(viewport[0] + x0, viewport[1] + height - top - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // GL rows run bottom up, PNG rows top down.
    const size_t row = size_t(w) * 3;
    for (int y = 0; y < h; ++y) std::copy_n(pixels.data() + size_t(h - 1 - y) * row, row, rows.data() + size_t(y) * row);
    return writePngFile(path, w, h, rows.data(), error);
}
