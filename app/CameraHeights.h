#pragma once
// The camera's height over the map on screen: the lowest it may fly, the
// height camgoto arrives at, and the frame poses give heights in.
#include "camera/Vector3.h"

class Camera;
class Terrain;

// The least height above the ground on a map whose heights are metres: a
// person's eye (1.7 m) stands above it.
constexpr double kLowestMetresAboveGround = 1;
// camgoto keeps the camera's height above the ground up to this, so that a
// jump from high above lands where the place itself is in view.
constexpr double kArrivalMostMetresAboveGround = 300;

// The lowest world height the camera may take over (x, z): one unit above
// the ground (over a map's own water, its surface; beyond the data, the
// nearest data's or water's: Terrain::SurfaceAt); on a map whose heights are metres (its VRT), 1 m above it but
// never nearer than twice the least near distance the camera may take
// (Camera::leastNear), closer than which the near plane would cut the
// ground under the eye. With standard depth that is the near distance set
// (camsetviewdistance); with reversed depth the near plane follows the eye
// down, so 1 m holds at any near distance set.
float lowestCameraHeight(const Terrain& terrain, const Camera& camera, float x, float z);
// The same over a surface at world height `ground` (the water's, or the
// ground as drawn nearby).
float lowestCameraHeightOver(const Terrain& terrain, const Camera& camera, float ground);

// How far the eye at `eye` is above the surface under it (Terrain::SurfaceAt),
// or from the one water plane of a map without water of its own where that
// is nearer (and the water is drawn): what the near plane follows.
float eyeClearance(const Terrain& terrain, const Vector3& eye);

// The height camgoto puts the camera at over (x, z), coming from its
// current place: as high above the surface (ground or the map's own water)
// in metres as it is now, at most
// kArrivalMostMetresAboveGround, at least the lowest height. Needs the
// map's georeference; without it, as high above the ground as now.
float arrivalHeight(const Terrain& terrain, const Camera& camera, float x, float z);

// Poses (camsetposition, campos, savepose) give the camera's height as it
// stands with the exaggeration at 1, so that a pose, and a start script's
// pose, means the same place at every exaggeration. Both are the height
// itself while the exaggeration is 1 or no map is loaded.
float poseHeightOf(float worldY);
float worldHeightOfPose(float poseY);
