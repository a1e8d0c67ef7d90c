#pragma once
// The camera's modes besides free flight: a keyframe flight played in the
// window in real time, and walking at a person's eye height; the least
// height a flight keeps, and the mouse wheel's speed steps.
#include <string>

#include "camera/Flight.h"

class Terrain;

// A person's eye over the ground, and how fast they walk.
constexpr double kEyeHeightMetres = 1.7;
constexpr double kWalkingMetresPerSecond = 1.4;

// The ground at (x, z) as the finest level draws it, whichever way its
// cell's diagonal runs (the higher of the two), world y; the map's edge for
// a point beyond it.
float drawnGroundAt(const Terrain& terrain, float x, float z);
// The least height a flight keeps over (x, z) on `terrain`, world y: the
// least height over the ground (lowestCameraHeightOver) as drawn at full
// resolution there, and over the water where that is drawn and higher.
// Positions off the map are taken at its edge, where each frame holds the
// camera. (Each frame's own clamp keeps to the highest sample nearby, tens
// of metres over a steep slope: a flight or a walk low over the ground
// keeps to the ground itself.)
FlightFloor flightFloor(const Terrain& terrain);
// Works out the flight's path for the map on screen: lifted over its floor,
// or only the curve without a map.
void preparePath(Flight& flight);

// The console line of a flight: its keys, its length as flown (in metres or
// km on a map with a place, in world units elsewhere) and its duration.
std::string flightSummary(const Flight& flight);

// Starts playing AppState.flight from its start; false (with an ERROR
// line) for a flight of fewer than two keys.
bool startFlightPlayback();

// Run by the frame after the input pass: a playing flight puts the camera
// at its pose for the time played (the Pause action holds its clock);
// walking puts it at eye height over the ground under it.
void steerCamera();

// The world height of a person's eye standing at (x, z): kEyeHeightMetres
// over the ground as drawn, or over the water where that is drawn and
// higher; never under the least height over it.
float eyeHeightAt(const Terrain& terrain, float x, float z);
