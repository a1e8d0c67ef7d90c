#pragma once
// What an imported map's base map is coloured by, kept with the map so that
// the viewer can draw its legend: the importer writes it as a metadata domain
// of the georeferencing VRT (GDAL and QGIS read the VRT as before and show
// the items under "veln-colours"), the viewer reads it back. Items:
//
//     look   tint | ramp | natural | drape
//     stops  how many stops follow (0 .. kMostStops)
//     stop1 .. stopN   "METRES R G B", heights ascending, colours 0 .. 255
//     water  "R G B": the one colour under the water plane (the tint's)
//     entries  how many entries the ramp file held, when the stops are
//              samples of a longer ramp
//
// The stops are those of the map's own range of heights: for the tint its
// seven stops at the metres they fell on; for a ramp the colours at the
// map's lowest and highest height and every entry between. GDAL- and
// GL-free.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace MapColours {

inline constexpr const char* kDomain = "veln-colours";
// A legend reads no more than this; a longer ramp is recorded as samples.
inline constexpr int kMostStops = 64;

enum class Look { NotRecorded, Tint, Ramp, Natural, Drape };

struct Stop {
    double metres = 0;
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Stop&) const = default;
};

struct Record {
    Look look = Look::NotRecorded;
    std::vector<Stop> stops;
    bool hasWater = false;
    Stop water;             // its metres unused
    long long entries = 0;  // > stops.size(): the stops sample a longer ramp
};

using Items = std::vector<std::pair<std::string, std::string>>;

// The items of `record`, in the order above.
Items itemsOf(const Record& record);
// The record in `items` (any order; other keys are ignored). No "look" item
// is no record (NotRecorded, true). False with `why` for items that do not
// read as one (an unknown look, a missing or malformed stop, heights out of
// order, a colour beyond 0 .. 255, more stops than kMostStops); `record` is
// then NotRecorded.
bool readRecord(const Items& items, Record& record, std::string& why);

}  // namespace MapColours
