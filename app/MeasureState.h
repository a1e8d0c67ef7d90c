#pragma once
// The state of measuring that AppState holds: the picked points and the
// profile shown (app/Measure.h works on them).
#include <string>
#include <vector>

#include "terrain/GroundMeasure.h"
#include "terrain/TrackDraw.h"

struct MeasureState {
    // The picked points and the line between them, drawn on the ground of
    // the map they were picked on.
    TrackSet marks;
    int picked = 0;  // points of the measure under way: 0, 1 or 2
    double x[2] = {}, z[2] = {};
    // The last finished measure, for profile (a third pick starts the next
    // one and leaves this as it was).
    bool measured = false;
    double measuredX[2] = {}, measuredZ[2] = {};
};

struct ProfileView {
    bool shown = false;
    std::string title;
    GroundProfile profile;
    // The ground point under the panel's cursor marker, drawn on the map;
    // its map is the profile's (another map drops the profile).
    TrackSet cursorMark;
    int cursorIndex = -1;
    // The plot's columns (lowest and highest height of the points in each,
    // not a number where none is), made once for the profile shown.
    std::vector<float> columnLow, columnHigh;
    // The panel's picture waits for the next overlay pass: "" for none.
    std::string pendingPicture;
};

