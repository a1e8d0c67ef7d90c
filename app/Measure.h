#pragma once
// What is under the cursor and how far it is: the Pick action, the measure
// command, the points and the line they mark on the ground, and the
// elevation profile of the last measure or of a loaded track (its panel and
// its files).
#include <string>

#include "app/MeasureState.h"

class Camera;
class Terrain;

// The ray through window pixel position (px, py) (from the top left) of
// `camera`, as the last frame was drawn with it.
void cameraRay(const Camera& camera, double px, double py, double origin[3], double direction[3]);

// The Pick action: the ground under the cursor (the view's centre while the
// cursor is captured) is printed and marked; the second pick measures to
// the first, the third starts again.
void pickAtCursor();
// Picks the ground under window position (px, py).
void pickAt(double px, double py);
// measure: between two world points of the loaded map.
void measureWorld(Terrain& terrain, double x0, double z0, double x1, double z1);

// profile: of the last measure (`track` null or empty) or of the loaded
// track of that name.
void showProfile(Terrain& terrain, const std::string* track);
// profilesave: STEM.csv now, STEM.png from the next frame's panel.
void saveProfile(const std::string& name);

// After the terrain's pass: the marks and the profile's cursor point.
void drawMeasureMarks(const Terrain* terrain, float eyeX, float eyeY, float eyeZ);
// At exit: a profile picture still waiting for its frame is said to be
// unwritten.
void reportWaitingProfilePicture();
// In the 2D overlay: the names of the marks and the profile panel (and the
// panel's picture when one waits).
void drawMeasureOverlay();
