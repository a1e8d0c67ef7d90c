#include "app/PositionLine.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "app/AppState.h"
#include "app/MapGeoreference.h"
#include "base/HeightmapFormat.h"
#include "camera/Pose.h"
#include "render/Font.h"
#include "render/Profiler.h"
#include "terrain/Terrain.h"

PositionReadout readPosition() {
    PositionReadout r;
    const Camera& camera = AppState.camera;
    r.x = camera.position.x;
    r.y = camera.position.y;
    r.z = camera.position.z;
    const PoseAngles angles = cameraAngles(camera);
    r.heading = angles.heading;
    r.pitch = angles.pitch;
    const Terrain* terrain = AppState.terrain.get();
    if (!terrain || !terrain->HasMap()) return r;
    r.overMap = true;
    // Over the map's own water its surface is the ground the eye stands on.
    const float ground = terrain->SurfaceAt(r.x, r.z, 0);
    r.aboveGround = r.y - ground;
    r.aboveWater = r.y - terrain->Map().water.sea;
    const Georeference* geo = currentGeoreference();
    if (!geo) return r;
    r.metres = true;
    // Through the samples the heights stand for: an exaggeration changes
    // the world heights, not one of these metres.
    const HeightScale heights = terrain->Heights();
    r.altitude = metresAboveSea(*geo, r.y, heights);
    r.groundMetres = metresOfHeight(*geo, ground, r.y, heights);
    r.waterMetres = metresOfHeight(*geo, terrain->Map().water.sea, r.y, heights);
    r.georeferenced = worldToLatLon(*geo, r.x, r.z, r.latitude, r.longitude);
    return r;
}

namespace {

// Numbers of the line in a bounded width, so that the line never runs off
// the window: a world coordinate or height as "%.1f" up to a million, past
// it in scientific form; metres as "%.0f m" up to 100 km, then in km up to
// 100 000 km, then in scientific form. Signed ones carry "+" as before.
// A world number takes at most 9 characters ("-999999.9", "-3.40e+38"), a
// height in metres at most 11 ("-1.7e+308 m").
struct Number {
    char text[24];
};

Number units(double value, bool sign) {
    Number n;
    if (std::fabs(value) < 1e6 || !std::isfinite(value))
        std::snprintf(n.text, sizeof n.text, sign ? "%+.1f" : "%.1f", value);
    else
        std::snprintf(n.text, sizeof n.text, sign ? "%+.2e" : "%.2e", value);
    return n;
}

Number metres(double value, bool sign) {
    Number n;
    if (std::fabs(value) < 1e5 || !std::isfinite(value))
        std::snprintf(n.text, sizeof n.text, sign ? "%+.0f m" : "%.0f m", value);
    else if (std::fabs(value) < 1e8)
        std::snprintf(n.text, sizeof n.text, sign ? "%+.0f km" : "%.0f km", value / 1000);
    else
        std::snprintf(n.text, sizeof n.text, sign ? "%+.1e m" : "%.1e m", value);
    return n;
}

}  // namespace

void formatPositionLines(const PositionReadout& r, char* world, size_t worldSize, char* real, size_t realSize) {
    const Number x = units(r.x, false), y = units(r.y, false), z = units(r.z, false);
    if (r.overMap)
        std::snprintf(world, worldSize, "X %s  Y %s  Z %s   Ground %s  Water %s   Heading %.1f  Pitch %+.1f", x.text,
                      y.text, z.text, units(r.aboveGround, true).text, units(r.aboveWater, true).text, r.heading,
                      r.pitch);
    else
        std::snprintf(world, worldSize, "X %s  Y %s  Z %s   Heading %.1f  Pitch %+.1f", x.text, y.text, z.text,
                      r.heading, r.pitch);
    if (r.georeferenced)
        std::snprintf(real, realSize, "Lat %.5f  Lon %.5f   Alt %s   Ground %s  Water %s", r.latitude, r.longitude,
                      metres(r.altitude, false).text, metres(r.groundMetres, true).text,
                      metres(r.waterMetres, true).text);
    else if (r.metres)
        std::snprintf(real, realSize, "Alt %s   Ground %s  Water %s", metres(r.altitude, false).text,
                      metres(r.groundMetres, true).text, metres(r.waterMetres, true).text);
    else if (realSize > 0)
        real[0] = 0;
}

void drawPositionLine() {
    // Reset before the flag is tested, so a hidden line leaves no offset behind.
    Profiler::topOffset = 0;
    if (!AppState.drawPosition) return;
    // Kept with room to spare, so that assigning a line never allocates.
    static std::string text = [] {
        std::string s;
        s.reserve(256);
        return s;
    }();
    // snprintf cuts a longer line to 127 characters, which fits the 256 reserved above.
    char world[128], real[128];
    formatPositionLines(readPosition(), world, sizeof world, real, sizeof real);
    text.assign(world);
    Font::DrawText(text, 0.5f, 2.5f, 2.0f, false);
    Profiler::topOffset = 2;
    // An empty second text means no heights in metres; the offset then stays at one line, 2 units.
    if (real[0] == 0) return;
    text.assign(real);
    Font::DrawText(text, 0.5f, 4.5f, 2.0f, false);
    Profiler::topOffset = 4;
}
