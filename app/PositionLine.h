#pragma once
// The position line under the FPS line: where the camera is, how high above
// the ground and the water, where it looks; on a georeferenced map also
// latitude, longitude and heights in metres above sea level.
#include <cstddef>

struct PositionReadout {
    float x = 0, y = 0, z = 0;
    bool overMap = false;      // a map is loaded: ground and water exist
    float aboveGround = 0;     // world units
    float aboveWater = 0;
    double heading = 0, pitch = 0;
    bool metres = false;       // the heights below are known (the map's VRT)
    bool georeferenced = false;  // latitude and longitude as well
    double latitude = 0, longitude = 0;
    double altitude = 0;       // metres above sea level
    double groundMetres = 0;   // metres above the ground below
    double waterMetres = 0;    // metres above the water plane
};

// Reads the camera, the terrain and the map's georeference.
PositionReadout readPosition();

// The line's text; a second line (after "\n") holds the real coordinates,
// or the heights in metres alone on a map without coordinates.
// Returns the texts written into `world` and `real` ("" without
// georeference). Allocates nothing.
void formatPositionLines(const PositionReadout& r, char* world, size_t worldSize, char* real, size_t realSize);

// Drawn in the 2D pass under the FPS line, with its font, while
// AppState.drawPosition is set. Allocates nothing.
void drawPositionLine();
