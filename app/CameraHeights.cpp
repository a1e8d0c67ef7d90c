/*
 * Turns the height of the ground or water into heights for the camera: the floor it may not sink
 * below, the clearance that sets the near plane, and the height a jump arrives at. With a
 * georeference the margins are counted in metres and converted to world units, without one in
 * world units. The frame clamp, flights and walking all use the same floor, so a change to it
 * moves all three.
 */
#include "app/CameraHeights.h"

#include <algorithm>
#include <cmath>

#include "app/AppState.h"
#include "base/HeightmapFormat.h"
#include "app/MapGeoreference.h"
#include "camera/Camera.h"
#include "terrain/Terrain.h"

float lowestCameraHeight(const Terrain& terrain, const Camera& camera, float x, float z) {
    return lowestCameraHeightOver(terrain, camera, terrain.SurfaceAt(x, z, 1));
}

float lowestCameraHeightOver(const Terrain& terrain, const Camera& camera, float ground) {
    const Georeference* geo = currentGeoreference();
    if (!geo) return ground + 1.0f;
    // Adds the metre in real heights, then converts back. If a unit is 10 m high, that is 0.1
    // units; a least near of 0.5 asks for 1 unit and wins, one of 0.01 asks for 0.02 and loses.
    const HeightScale heights = terrain.Heights();
    const float clear = ground + 2 * camera.leastNear();
    const auto lowest = static_cast<float>(
        worldOfMetres(*geo, metresAboveSea(*geo, ground, heights) + kLowestMetresAboveGround, heights));
    // Written so that a height that is not a number gives way too.
    return lowest > clear ? lowest : clear;
}

float eyeClearance(const Terrain& terrain, const Vector3& eye) {
    float clearance = eye.y - terrain.SurfaceAt(eye.x, eye.z, 1);
    // The one plane of a map without water of its own lies everywhere; the
    // eye may go under it.
    if (terrain.DrawsWater() && !terrain.HasOwnWater())
        clearance = std::min(clearance, std::fabs(eye.y - HeightmapFormat::WaterHeight));
    return clearance;
}

float arrivalHeight(const Terrain& terrain, const Camera& camera, float x, float z) {
    const Vector3& from = camera.position;
    const float groundHere = terrain.SurfaceAt(from.x, from.z, 1);
    const float groundThere = terrain.SurfaceAt(x, z, 1);
    const float lowest = lowestCameraHeight(terrain, camera, x, z);
    const Georeference* geo = currentGeoreference();
    float y;
    if (geo) {
        const HeightScale heights = terrain.Heights();
        double above = metresOfHeight(*geo, groundHere, from.y, heights);
        // The negated test also turns a value that is not a number into the limit.
        if (!(above <= kArrivalMostMetresAboveGround)) above = kArrivalMostMetresAboveGround;
        y = static_cast<float>(worldOfMetres(*geo, metresAboveSea(*geo, groundThere, heights) + above, heights));
    } else {
        // Keeps the offset: from 50 over ground at 20 to ground at 80 gives 110.
        y = groundThere + (from.y - groundHere);
    }
    return y > lowest ? y : lowest;
}

namespace {
const Terrain* terrainWithMap() {
    const Terrain* terrain = AppState.terrain.get();
    return terrain && terrain->HasMap() ? terrain : nullptr;
}
}  // namespace

float poseHeightOf(float worldY) {
    const Terrain* terrain = terrainWithMap();
    if (!terrain) return worldY;
    // worldHeightOfPose swaps the two scales to undo this.
    return convertHeight(worldY, terrain->Heights(), terrain->Heights().withoutExaggeration());
}

float worldHeightOfPose(float poseY) {
    const Terrain* terrain = terrainWithMap();
    if (!terrain) return poseY;
    return convertHeight(poseY, terrain->Heights().withoutExaggeration(), terrain->Heights());
}
