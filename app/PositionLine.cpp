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
    const float ground = terrain->HeightAt(r.x, r.z, 0);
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

void formatPositionLines(const PositionReadout& r, char* world, size_t worldSize, char* real, size_t realSize) {
    if (r.overMap)
        std::snprintf(world, worldSize, "X %.1f  Y %.1f  Z %.1f   Ground %+.1f  Water %+.1f   Heading %.1f  Pitch %+.1f",
                      double(r.x), double(r.y), double(r.z), double(r.aboveGround), double(r.aboveWater), r.heading,
                      r.pitch);
    else
        std::snprintf(world, worldSize, "X %.1f  Y %.1f  Z %.1f   Heading %.1f  Pitch %+.1f", double(r.x),
                      double(r.y), double(r.z), r.heading, r.pitch);
    if (r.georeferenced)
        std::snprintf(real, realSize, "Lat %.5f  Lon %.5f   Alt %.0f m   Ground %+.0f m  Water %+.0f m", r.latitude,
                      r.longitude, r.altitude, r.groundMetres, r.waterMetres);
    else if (r.metres)
        std::snprintf(real, realSize, "Alt %.0f m   Ground %+.0f m  Water %+.0f m", r.altitude, r.groundMetres,
                      r.waterMetres);
    else if (realSize > 0)
        real[0] = 0;
}

void drawPositionLine() {
    Profiler::topOffset = 0;
    if (!AppState.drawPosition) return;
    // Kept with room to spare, so that assigning a line never allocates.
    static std::string text = [] {
        std::string s;
        s.reserve(256);
        return s;
    }();
    char world[128], real[128];
    formatPositionLines(readPosition(), world, sizeof world, real, sizeof real);
    text.assign(world);
    Font::DrawText(text, 0.5f, 2.5f, 2.0f, false);
    Profiler::topOffset = 2;
    if (real[0] == 0) return;
    text.assign(real);
    Font::DrawText(text, 0.5f, 4.5f, 2.0f, false);
    Profiler::topOffset = 4;
}
