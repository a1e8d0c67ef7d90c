#pragma once
// The camera's height over the map on screen: the lowest it may fly, the
// height camgoto arrives at, and the frame poses give heights in.
class Camera;
class Terrain;

// A person's eye over the ground: the least height above the ground on a
// map whose heights are metres.
constexpr double kLowestMetresAboveGround = 2;
// camgoto keeps the camera's height above the ground up to this, so that a
// jump from high above lands where the place itself is in view.
constexpr double kArrivalMostMetresAboveGround = 300;

// The lowest world height the camera may take over (x, z): one unit above
// the ground; on a map whose heights are metres (its VRT), 2 m above it but
// never nearer than twice the near distance, closer than which the near
// plane would cut the ground under the eye.
float lowestCameraHeight(const Terrain& terrain, const Camera& camera, float x, float z);

// The height camgoto puts the camera at over (x, z), coming from its
// current place: as high above the ground in metres as it is now, at most
// kArrivalMostMetresAboveGround, at least the lowest height. Needs the
// map's georeference; without it, as high above the ground as now.
float arrivalHeight(const Terrain& terrain, const Camera& camera, float x, float z);

// Poses (camsetposition, campos, savepose) give the camera's height as it
// stands with the exaggeration at 1, so that a pose, and a start script's
// pose, means the same place at every exaggeration. Both are the height
// itself while the exaggeration is 1 or no map is loaded.
float poseHeightOf(float worldY);
float worldHeightOfPose(float poseY);
