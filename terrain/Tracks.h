#pragma once
// Tracks and places a user brings onto the map (GPX, KML/KMZ, GeoJSON, read
// through GDAL's vector drivers), in the map's world coordinates, and what
// a hiker asks of a track: its length along the ground, its ascent and
// descent, its lowest and highest point. GL-free; TrackDraw.h draws them.
#include <cstddef>
#include <string>
#include <vector>

struct LoadedMap;

struct TrackStyle {
    float width = 3;  // pixels
    unsigned char red = 255, green = 64, blue = 0;
};

// The widths tersettrackstyle accepts, in pixels.
constexpr float kLeastTrackWidth = 1, kMostTrackWidth = 16;

// "^rrggbb" (the console's colour code), the same six digits without the
// "^" (which the console's line entry cannot take), or one of red, green,
// blue, yellow, white, black, orange, magenta, cyan (any case). False
// (style untouched) for anything else.
bool parseTrackColour(const std::string& text, TrackStyle& style);
// "^rrggbb" of the style's colour.
std::string trackColourCode(const TrackStyle& style);

struct TrackLine {
    std::string name;
    bool place = false;          // a waypoint: one point, drawn as a marker
    std::vector<double> x, z;    // world position of each point
    std::vector<double> lat, lon;  // the same points in degrees (WGS 84)
    TrackStyle style;
};

struct TrackStatistics {
    double lengthKm = 0;     // along the ground: heights included
    double ascentM = 0, descentM = 0;
    double lowestM = 0, highestM = 0;  // 0 and 0 when no point is on the map
    size_t points = 0, outside = 0;
};

// Reads every line (tracks, routes, line strings, each part of a multi-line
// as a line of its own) and point of `path` into world coordinates of `map`,
// with `style`. False with `error` one "ERROR: " line when the file cannot
// be read, holds nothing usable, or its coordinates cannot be brought to
// the map; `out` is then untouched.
bool readTrackFile(const std::string& path, const LoadedMap& map, const TrackStyle& style,
                   std::vector<TrackLine>& out, std::string& error);

// The statistics of a line from the map's full-resolution heights, in
// metres through its georeference. The line is followed from each crossing
// of a column or row of samples to the next (at most one sample a step);
// steps off the map count their length on the Earth and no height.
TrackStatistics trackStatistics(const TrackLine& line, const LoadedMap& map);
// The map's height in metres at world (x, z), bilinear between the four
// samples around it; false off the map.
bool groundMetresAt(const LoadedMap& map, double x, double z, double& metres);

// The one line load prints for a line ("Track NAME: ...", "Place NAME ...").
std::string trackReport(const TrackLine& line, const TrackStatistics& stats);
