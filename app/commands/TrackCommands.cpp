// Tracks and places on the ground: loading a file of them, the style the
// next file is drawn in, and clearing them.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/commands/CommandShapes.h"
#include "base/FileLookup.h"
#include "console/Console.h"
#include "terrain/Terrain.h"
#include "terrain/TrackDraw.h"
#include "terrain/Tracks.h"

namespace {

constexpr int ParamFloat = Console::ParamFloat;
constexpr int ParamString = Console::ParamString;

// Everything is read into a local list first, so a file that fails to read adds no lines to the
// set. Lines of an earlier map are dropped even when the load then fails.
void loadTracks(Terrain& terrain, std::string* p) {
    const LoadedMap& map = terrain.Map();
    TrackSet& set = AppState.tracks;
    // Tracks of an earlier map are not this map's.
    if (!set.BelongsTo(terrain)) set.clear();
    if (!map.georeference.placed) {
        Console::Print("ERROR: Track file " + p[0] +
                       " not loaded: the map has no georeference (no .vrt with coordinates beside it)\n");
        return;
    }
    std::string path;
    // From here path is the name to open, which may differ from the typed p[0]; messages keep to
    // p[0].
    if (!resolveTypedFileName(p[0], path)) {
        Console::Print(ambiguousNameMessage(p[0]));
        return;
    }
    std::vector<TrackLine> read;
    std::string error;
    if (!readTrackFile(path, map, AppState.nextTrackStyle, read, error)) {
        // The message names the file as typed.
        const std::string typedHead = "ERROR: Track file " + path;
        // Only a message that begins with this head is changed: with "trip.gpx" typed and
        // "Trip.gpx" found, the head is swapped and the rest of the text kept.
        if (error.rfind(typedHead, 0) == 0) error = "ERROR: Track file " + p[0] + error.substr(typedHead.size());
        Console::Print(error);
        return;
    }
    size_t tracks = 0, places = 0;
    // Reports come before the lines are moved into the set, as a moved-from line no longer holds
    // its points reliably.
    for (const TrackLine& line : read) {
        Console::Print(trackReport(line, trackStatistics(line, map)));
        ++(line.place ? places : tracks);
    }
    // Appends, so files loaded earlier over the same map stay.
    for (TrackLine& line : read) set.lines.push_back(std::move(line));
    set.TakeMap(terrain);
    char text[160];
    std::snprintf(text, sizeof text, "Loaded %zu track%s and %zu place%s from ", tracks, tracks == 1 ? "" : "s",
                  places, places == 1 ? "" : "s");
    // The name is joined outside the fixed buffer, so a long one is not cut off.
    Console::Print(text + p[0] + "\n");
}

TerrainCommand cmdterloadtrack("terloadtrack", {{"sFilename", ParamString}}, loadTracks, WithoutMap::Refuse);

FunctionCommand cmdtersettrackstyle("tersettrackstyle", {{"fWidth", ParamFloat}, {"sColour", ParamString}},
                                    [](std::string* p) {
    const float width = toFloat(p[0]);
    // Both ends of the range are allowed; NaN and infinity are refused.
    if (!(std::isfinite(width) && width >= kLeastTrackWidth && width <= kMostTrackWidth)) {
        char text[96];
        std::snprintf(text, sizeof text, "ERROR: Track width must be from %g to %g pixels!\n", double(kLeastTrackWidth),
                      double(kMostTrackWidth));
        Console::Print(text);
        return;
    }
    // Works on a copy: an unknown colour leaves the stored style as it was, width included.
    TrackStyle style = AppState.nextTrackStyle;
    if (!parseTrackColour(p[1], style)) {
        Console::Print("ERROR: Track colour " + p[1] +
                       " not known: give rrggbb (six hexadecimal digits) or one of red, green, blue, yellow, white, black, orange, magenta, "
                       "cyan\n");
        return;
    }
    style.width = width;
    AppState.nextTrackStyle = style;
    char text[128];
    std::snprintf(text, sizeof text, "Track style for the next file: width %g, colour %s\n", double(width),
                  trackColourCode(style).c_str());
    Console::Print(text);
});

FunctionCommand cmdtercleartracks("tercleartracks", {}, [](std::string*) {
    // Counted before clearing, which empties the list. Tracks and places share it, so two tracks
    // and one place count as 3.
    const size_t count = AppState.tracks.lines.size();
    AppState.tracks.clear();
    char text[80];
    std::snprintf(text, sizeof text, "Cleared %zu track%s and places\n", count, count == 1 ? "" : "s");
    Console::Print(text);
});

}  // namespace
