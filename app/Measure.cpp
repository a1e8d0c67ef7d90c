/*
 * Turns a window position into a point on the ground, measures between two such points, and keeps
 * the elevation profile that the panel and its files show. Picks and typed measures both end in
 * AppState.measure, and showProfile builds AppState.profile from the last finished measure or from
 * a loaded track. Saving happens in two steps: saveProfile writes the CSV at once and leaves the
 * picture's name in pendingPicture, which drawMeasureOverlay takes up after it has drawn the
 * panel. Marks and profile belong to the map they were made on, so the functions that use them
 * call forgetOtherMaps first wherever the map may have changed.
 */
#include "app/Measure.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/AppState.h"
#include "app/ProfilePanel.h"
#include "app/Window.h"
#include "base/FileLookup.h"
#include "base/RegularFile.h"
#include "base/SafeFile.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

namespace {

// Yellow marks: no track default (orange-red) and no ground colour.
TrackStyle markStyle() {
    TrackStyle s;
    s.width = 3;
    s.red = 255, s.green = 230, s.blue = 0;
    return s;
}

// Callers pass points that a ray has hit or that measureBetween has accepted, so the height
// lookup's result is not checked here. Latitude and longitude are printed when the map measures in
// metres and the conversion succeeds; otherwise the line falls back to world units.
std::string pointLine(const Terrain& terrain, double x, double z) {
    const LoadedMap& map = terrain.Map();
    double height = 0;
    groundHeightAt(map, terrain.Heights(), x, z, height);
    char text[128];
    double lat = 0, lon = 0;
    if (measuresInMetres(map) && worldToLatLon(map.georeference, x, z, lat, lon))
        std::snprintf(text, sizeof text, "Lat %.6f Lon %.6f Height %.2f m\n", lat, lon, height);
    else
        std::snprintf(text, sizeof text, "X %.2f Z %.2f Height %.2f (world units)\n", x, z, height);
    return text;
}

std::string distanceLine(const Measurement& m) {
    char text[160];
    if (m.metres)
        std::snprintf(text, sizeof text,
                      "Distance %.1f m straight, %.1f m along the ground, height difference %+.2f m\n", m.straight,
                      m.alongGround, m.heightDifference);
    else
        std::snprintf(text, sizeof text,
                      "Distance %.2f straight, %.2f along the ground, height difference %+.2f (world units)\n",
                      m.straight, m.alongGround, m.heightDifference);
    return text;
}

// The marks of the measure under way, as lines of a track set: each point a
// place named by its number, and the line between two.
void markPoints(const Terrain& terrain) {
    MeasureState& m = AppState.measure;
    TrackSet& set = m.marks;
    // The set is rebuilt from x, z and picked on every change, so the marks cannot drift from the
    // stored points.
    set.clear();
    for (int k = 0; k < m.picked; ++k) {
        TrackLine point;
        point.place = true;
        point.name = std::to_string(k + 1);
        point.x = {m.x[k]};
        point.z = {m.z[k]};
        point.style = markStyle();
        set.lines.push_back(point);
    }
    if (m.picked == 2) {
        TrackLine line;
        line.name = "measure";
        line.x = {m.x[0], m.x[1]};
        line.z = {m.z[0], m.z[1]};
        line.style = markStyle();
        set.lines.push_back(line);
    }
    // Ties the marks to this terrain, which is what BelongsTo asks about in forgetOtherMaps.
    set.TakeMap(terrain);
}

// Marks and profile of an earlier map are not this one's.
void forgetOtherMaps(const Terrain& terrain) {
    MeasureState& m = AppState.measure;
    // Testing picked covers the finished measure as well: pickAt and measureWorld leave picked at
    // 1 or 2, so measured is not set while picked is 0.
    if (m.picked > 0 && !m.marks.BelongsTo(terrain)) {
        m.picked = 0;
        m.measured = false;
        m.marks.clear();
    }
    // A waiting pendingPicture is left in place here. drawMeasureOverlay then finds the profile no
    // longer shown and reports the picture as unwritten.
    ProfileView& p = AppState.profile;
    if (p.shown && !p.cursorMark.BelongsTo(terrain)) {
        p.shown = false;
        p.cursorMark.clear();
    }
}

const Terrain* terrainWithMap() {
    const Terrain* terrain = AppState.terrain.get();
    return terrain && terrain->HasMap() ? terrain : nullptr;
}

}  // namespace

// Maps the pixel to -1..1 on both axes and scales it by the tangents of the half angles. In an 800
// by 600 window, pixel (400, 300) gives sx = sy = 0, the front axis itself, and px = 800 gives sx
// = tanHalfX. Pixel y runs down while the up axis runs up, hence the reversed sign in sy. A window
// size of zero counts as 1 to avoid dividing by it.
void cameraRay(const Camera& camera, double px, double py, double origin[3], double direction[3]) {
    const double w = camera.screenWidth ? camera.screenWidth : 1, h = camera.screenHeight ? camera.screenHeight : 1;
    const double sx = (2 * px / w - 1) * camera.tanHalfX, sy = (1 - 2 * py / h) * camera.tanHalfY;
    for (int i = 0; i < 3; ++i) {
        // The matrix holds right, up and front at 0, 4 and 8 and the eye's position at 12. The
        // direction is not normalised: it grows longer towards the window's edges.
        const double right = camera.matrix[i], up = camera.matrix[4 + i], front = camera.matrix[8 + i];
        origin[i] = camera.matrix[12 + i];
        direction[i] = front + right * sx + up * sy;
    }
}

void pickAt(double px, double py) {
    const Terrain* terrain = terrainWithMap();
    if (!terrain) {
        Console::Print("Pick: no map is loaded\n");
        return;
    }
    forgetOtherMaps(*terrain);
    double origin[3], direction[3], hit[3];
    cameraRay(AppState.camera, px, py, origin, direction);
    // A ray that hits nothing returns before any point is stored, so earlier picks and their marks
    // stay.
    if (!castRayOnGround(terrain->Map(), terrain->Heights(), origin, direction, AppState.camera.farDist, hit)) {
        Console::Print("Pick: no ground under the cursor\n");
        return;
    }
    MeasureState& m = AppState.measure;
    // A third pick starts over: picked goes from 2 to 0, the point lands in slot 0 and picked
    // becomes 1.
    if (m.picked == 2) m.picked = 0;
    m.x[m.picked] = hit[0];
    m.z[m.picked] = hit[2];
    ++m.picked;
    Console::Print(pointLine(*terrain, hit[0], hit[2]));
    if (m.picked == 2) {
        Measurement result;
        // When this fails both points stay marked, but the last finished measure remains the one
        // that profile uses.
        if (measureBetween(terrain->Map(), terrain->Heights(), m.x[0], m.z[0], m.x[1], m.z[1], result)) {
            Console::Print(distanceLine(result));
            m.measured = true;
            // Copied because the next pick overwrites x[0] and z[0], while showProfile still needs
            // both ends of this measure.
            for (int k = 0; k < 2; ++k) m.measuredX[k] = m.x[k], m.measuredZ[k] = m.z[k];
        }
    }
    markPoints(*terrain);
}

void pickAtCursor() {
    double x = 0, y = 0;
    // The fallback also serves when the window reports no cursor position. In a 1280 by 720 window
    // it picks at (640, 360), which cameraRay turns into the front axis.
    if (!(AppState.cursorFree && Window::GetCursorInWindow(&x, &y))) {
        // Captured, the cursor is the view's centre.
        x = AppState.camera.screenWidth / 2.0;
        y = AppState.camera.screenHeight / 2.0;
    }
    pickAt(x, y);
}

void measureWorld(Terrain& terrain, double x0, double z0, double x1, double z1) {
    forgetOtherMaps(terrain);
    Measurement result;
    // Measured before anything is printed or stored, so a refused command leaves the earlier
    // points as they were.
    if (!measureBetween(terrain.Map(), terrain.Heights(), x0, z0, x1, z1, result)) {
        Console::Print("ERROR: Measure: a point lies outside the map\n");
        return;
    }
    Console::Print(pointLine(terrain, x0, z0));
    Console::Print(pointLine(terrain, x1, z1));
    Console::Print(distanceLine(result));
    MeasureState& m = AppState.measure;
    m.x[0] = x0, m.z[0] = z0, m.x[1] = x1, m.z[1] = z1;
    // The state is the same as after two picks, so the next pick begins a new measure.
    m.picked = 2;
    m.measured = true;
    for (int k = 0; k < 2; ++k) m.measuredX[k] = m.x[k], m.measuredZ[k] = m.z[k];
    markPoints(terrain);
}

namespace {

std::string lowered(std::string text) {
    // tolower is undefined for negative values other than EOF, and a plain char above 127 may be
    // negative, hence the cast.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name as the console can type it: lower case, only letters, digits and
// , - . / (a space ends a word; the rest cannot be typed).
std::string typeable(const std::string& name) {
    std::string out;
    // In ASCII the characters from ',' to '9' are the unbroken run , - . / and the ten digits, so
    // one range test takes them all.
    for (char c : lowered(name))
        if ((c >= 'a' && c <= 'z') || (c >= ',' && c <= '9')) out += c;
    return out;
}

// The loaded track `typed` names: its name as typed (typeable above, so
// "Over the ridge" is "overtheridge"), or the one name it begins.
const TrackLine* findTrack(const std::string& typed, std::string& error) {
    // An exact match wins at once, even when the word also begins other names: with tracks "Ridge"
    // and "Ridge north", "ridge" finds the first. Otherwise the prefix must fit a single track.
    // The pointer returned points into AppState.tracks.lines and holds only while that list is
    // unchanged.
    const std::string wanted = typeable(typed);
    const TrackLine* prefixMatch = nullptr;
    int prefixes = 0;
    for (const TrackLine& line : AppState.tracks.lines) {
        if (line.place) continue;
        const std::string name = typeable(line.name);
        if (name == wanted) return &line;
        // An empty word would begin every name, so it is kept out of the prefix count.
        if (!wanted.empty() && name.rfind(wanted, 0) == 0) prefixMatch = &line, ++prefixes;
    }
    if (prefixes == 1) return prefixMatch;
    error = prefixes > 1 ? "ERROR: Profile: " + typed + " begins the names of " + std::to_string(prefixes) +
                               " loaded tracks; give more of the name\n"
                         : "ERROR: Profile: no loaded track is named " + typed + "\n";
    return nullptr;
}

}  // namespace

void showProfile(Terrain& terrain, const std::string* track) {
    forgetOtherMaps(terrain);
    const LoadedMap& map = terrain.Map();
    // The new profile is built aside and moved into AppState at the end, so the error returns on
    // the way leave the profile on show untouched.
    ProfileView next;
    if (track && !track->empty()) {
        // Tracks of another map are dropped before the search, which then reports that no track
        // has the name.
        if (!AppState.tracks.lines.empty() && !AppState.tracks.BelongsTo(terrain)) AppState.tracks.clear();
        std::string error;
        const TrackLine* line = findTrack(*track, error);
        if (!line) {
            Console::Print(error);
            return;
        }
        next.profile = groundProfile(map, terrain.Heights(), *line, false);
        next.title = line->name;
    } else {
        const MeasureState& m = AppState.measure;
        if (!m.measured) {
            Console::Print("ERROR: Profile: no measure yet; pick two points or run measure first\n");
            return;
        }
        TrackLine line;
        line.x = {m.measuredX[0], m.measuredX[1]};
        line.z = {m.measuredZ[0], m.measuredZ[1]};
        next.profile = groundProfile(map, terrain.Heights(), line, true);
        next.title = "Measure";
    }
    if (next.profile.points.size() < 2) {
        Console::Print("ERROR: Profile: " + next.title + " has fewer than two points on the map\n");
        return;
    }
    ProfileView& view = AppState.profile;
    view.profile = std::move(next.profile);
    view.title = next.title;
    view.shown = true;
    // With -1 no marker is drawn, on the map or in the panel, until the cursor enters the plot.
    view.cursorIndex = -1;
    // drawProfilePanel remakes the columns when their size is wrong and does not compare their
    // contents, so they must be emptied here or the old profile's ground would be drawn.
    view.columnLow.clear();
    view.columnHigh.clear();
    view.cursorMark.clear();
    // The mark starts at the first point to give drawMeasureMarks a line to move; it is not drawn
    // while cursorIndex is -1.
    TrackLine cursor;
    cursor.place = true;
    cursor.name = "";
    cursor.x = {view.profile.points[0].x};
    cursor.z = {view.profile.points[0].z};
    cursor.style = markStyle();
    // The same colour as the panel's marker: 230 of 255 is about 0.9 there, and e6 in its colour
    // code.
    cursor.style.red = 0, cursor.style.green = 230, cursor.style.blue = 255;
    view.cursorMark.lines.push_back(cursor);
    view.cursorMark.TakeMap(terrain);
    Console::Print(profileSummary(view) + "\n");
}

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* tail) {
    const std::string t = tail;
    // The name must be longer than the ending, so ".csv" alone is not cut down to nothing. The
    // tail must be given in lower case, since only the text is lowered.
    return text.size() > t.size() && lowered(text.substr(text.size() - t.size())) == t;
}

// "" when nothing takes `name`, else the line refusing it.
std::string takenName(const std::string& name) {
    const FoundFile found = findFileIgnoringCase(name);
    if (found.result == FileLookup::Ambiguous) return ambiguousNameMessage(name);
    if (found.result != FileLookup::Missing || nameExists(name))
        return "ERROR: Profile file " + name + " exists, not overwriting it\n";
    return "";
}

}  // namespace

void saveProfile(const std::string& typed) {
    ProfileView& view = AppState.profile;
    // Run before the test below, so that a profile of an earlier map counts as not shown.
    if (const Terrain* terrain = terrainWithMap()) forgetOtherMaps(*terrain);
    if (!view.shown || view.profile.points.empty() || !terrainWithMap()) {
        Console::Print("ERROR: No profile to save: show one with profile first\n");
        return;
    }
    // There is room for one waiting picture; a second save before the frame would replace its
    // name.
    if (!view.pendingPicture.empty()) {
        Console::Print("ERROR: Profile panel " + view.pendingPicture + " still waits for its frame\n");
        return;
    }
    std::string stem = typed;
    // Either ending is cut, so "Ridge.CSV", "ridge.png" and a bare stem each lead to a pair of
    // files.
    if (endsWithIgnoringCase(stem, ".csv") || endsWithIgnoringCase(stem, ".png")) stem.resize(stem.size() - 4);
    if (stem.empty()) {
        Console::Print("ERROR: Profile: " + typed + " names no file\n");
        return;
    }
    const std::string csv = stem + ".csv", png = stem + ".png";
    // Both names are checked before anything is written, so a taken PNG name does not leave a CSV
    // on its own.
    for (const std::string& name : {csv, png})
        if (const std::string refused = takenName(name); !refused.empty()) {
            Console::Print(refused);
            return;
        }
    const std::string text = profileCsv(view.profile);
    std::string error;
    // A refused write leaves errno to say why (a full disk, a size limit).
    const bool written = writeFileSafely(csv, ExistingFile::Keep, [&](std::FILE* file, std::string&) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    }, error);
    if (!written) {
        Console::Print("ERROR: Profile " + csv + " not written: " + error + "\n");
        return;
    }
    Console::Print("Profile saved to " + csv + " (" + std::to_string(view.profile.points.size()) + " points)\n");
    // Set only once the CSV is written, so a failed save leaves no picture waiting.
    view.pendingPicture = png;
}

void drawMeasureMarks(const Terrain* terrain, float eyeX, float eyeY, float eyeZ) {
    if (!terrain || !terrain->HasMap()) return;
    forgetOtherMaps(*terrain);
    if (AppState.measure.picked > 0) drawTracks(AppState.measure.marks, *terrain, eyeX, eyeY, eyeZ);
    ProfileView& view = AppState.profile;
    if (!view.shown) return;
    // The ground point the panel's cursor marker stands at.
    const int index = profileCursorIndex(view);
    // The mark is changed only when the index moves, so a resting cursor does not have the set
    // built again each frame. The index stored here is the one drawProfilePanel places its marker
    // by.
    if (index >= 0 && index != view.cursorIndex && !view.cursorMark.lines.empty()) {
        view.cursorIndex = index;
        TrackLine& mark = view.cursorMark.lines[0];
        mark.x[0] = view.profile.points[size_t(index)].x;
        mark.z[0] = view.profile.points[size_t(index)].z;
        view.cursorMark.built = false;
    }
    if (view.cursorIndex >= 0) drawTracks(view.cursorMark, *terrain, eyeX, eyeY, eyeZ);
}

void drawMeasureOverlay() {
    if (AppState.measure.picked > 0) drawTrackNames(AppState.measure.marks);
    ProfileView& view = AppState.profile;
    if (!view.shown) {
        // The profile can be dropped between the save and the next overlay, for instance by a
        // change of map; the user is then told that the picture will not come.
        if (!view.pendingPicture.empty()) {
            Console::Print("ERROR: Profile panel " + view.pendingPicture + " not written: the profile was closed\n");
            view.pendingPicture.clear();
        }
        return;
    }
    // The panel must be drawn before the picture is taken, because saveProfilePanel reads the
    // pixels back from the frame.
    drawProfilePanel(view);
    if (view.pendingPicture.empty()) return;
    std::string error;
    if (saveProfilePanel(view.pendingPicture, error))
        Console::Print("Profile panel saved to " + view.pendingPicture + "\n");
    else
        Console::Print("ERROR: Profile panel " + view.pendingPicture + " not written: " + error + "\n");
    // Cleared after a failure too, so the write is not tried again on each frame.
    view.pendingPicture.clear();
}

void reportWaitingProfilePicture() {
    ProfileView& view = AppState.profile;
    if (view.pendingPicture.empty()) return;
    Console::Print("ERROR: Profile panel " + view.pendingPicture + " not written: the viewer closed before its frame\n");
    view.pendingPicture.clear();
}
