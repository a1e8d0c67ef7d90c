#pragma once
// The loaded tracks and places drawn on the ground, after the terrain's own
// pass. Lines follow the full-resolution heights in steps of at most half
// a sample, and each vertex is drawn moved toward the eye by a small part of
// its distance: along the ray it is seen on, so it stays where it is on the
// screen, while the drawn level of detail (which cuts ridges and fills
// hollows by up to its error) no longer covers it.
#include <string>
#include <vector>

#include "terrain/HeightScale.h"
#include "terrain/Tracks.h"

class Terrain;

struct TrackSet {
    std::vector<TrackLine> lines;
    // Which map the lines belong to (its samples, its size, its VRT and
    // which reading of it): another map drops them.
    const void* mapSamples = nullptr;
    int mapSize = 0;
    std::string mapGeoreference;
    unsigned mapReading = 0;

    // The drawn vertices (x, y, z): runs of a line on the map, built for `builtFor`.
    std::vector<float> vertices;
    struct Run {
        size_t line, first, count;
    };
    std::vector<Run> runs;
    HeightScale builtFor;
    bool built = false;

    // Screen positions of the places' names, filled by drawTracks for
    // drawTrackNames (overlay units, 0..100 from the top left).
    struct Label {
        std::string text;
        float x, y;
    };
    std::vector<Label> labels;

    void clear();
    // Whether the lines were loaded for the map `terrain` holds now, and
    // taking that map as theirs.
    bool BelongsTo(const Terrain& terrain) const;
    void TakeMap(const Terrain& terrain);
};

// The share of its distance to the eye each vertex is drawn nearer by.
constexpr float kTrackEyeBias = 0.04f;

// Draws the lines and place markers in the current 3D view for an eye at
// (eyeX, eyeY, eyeZ); nothing without a map or lines. Leaves the GL state
// as the terrain's pass left it. Returns the number of line segments drawn.
int drawTracks(TrackSet& set, const Terrain& terrain, float eyeX, float eyeY, float eyeZ);
// The names of the places in view, in the 2D overlay (between begin2D and
// end2D).
void drawTrackNames(const TrackSet& set);
