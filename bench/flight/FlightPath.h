#pragma once
// The benchmark's scripted flight, the same on every map: a low pass over
// the ground, a climb, a turn toward the horizon, then a look straight down.
// Positions are world units around the map's centre, so every map shows the
// same stretch of ground when the view distance is the same.
class Camera;
class Terrain;

struct BenchFlightPose {
    float x, z;
    float aboveGround;  // height over the ground below the camera
    float yawDegrees;   // 0 looks along +z, 90 along +x
    float pitchDegrees; // negative looks down
};

// Pose at frame `frame` of a flight of `frames` frames.
BenchFlightPose flightPose(int frame, int frames);

// Sets the camera frame to the pose over this terrain (the view matrix itself
// is loaded by the frame update).
void placeCamera(Camera& camera, const Terrain& terrain, const BenchFlightPose& pose);
