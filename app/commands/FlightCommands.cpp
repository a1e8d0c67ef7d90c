// Keyframe flights: adding the camera's pose as a key, clearing, saving as
// a script that rebuilds the flight, playing it in the window; a flight
// along a loaded track; and walking at eye height.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/App.h"
#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/CameraModes.h"
#include "app/Input.h"
#include "app/MapGeoreference.h"
#include "app/TrackFlight.h"
#include "app/commands/CommandShapes.h"
#include "base/FileLookup.h"
#include "base/RegularFile.h"
#include "base/SafeFile.h"
#include "camera/Camera.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "terrain/Terrain.h"

namespace {

constexpr int ParamFloat = Console::ParamFloat;
constexpr int ParamBool = Console::ParamBool;
constexpr int ParamString = Console::ParamString;

// First line of every flight file flightsave writes; a file without it, or
// with a line flightsave does not write, was not written by flightsave.
const char* const flightFileMark = "# Flight saved by flightsave; flightsave may replace this file.";
// A flight of the most keys, each key's three lines well under 200 bytes.
constexpr long long kMostFlightFileBytes = 200LL * kMostFlightKeys + 1024;

// With a start position of 0, rfind can match only at the beginning, so the rest of the line is
// not searched.
bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// Guards flightsave's replacing: one line that is neither the mark nor one of the four commands,
// even a blank one added by hand, makes the file count as someone else's.
bool isOwnFlightFile(const std::string& path) {
    const long long size = ownRegularFileSize(path);
    // Checked before the read, so the buffer below never exceeds the size of the largest flight.
    if (size < 0 || size > kMostFlightFileBytes) return false;
    FileHandle file = openRegularFile(path.c_str());
    if (!file) return false;
    std::string text(static_cast<size_t>(size), '\0');
    // Cut to the bytes really read; after a short read the leftover zero bytes would otherwise be
    // compared as a line.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != flightFileMark) return false;
    while (std::getline(lines, line))
        if (line != "flightclear" && !startsWith(line, "camsetposition ") && !startsWith(line, "camsetangles ") &&
            !startsWith(line, "flightkey "))
            return false;
    return true;
}

// The fewest decimals (no exponent, which the console cannot take) that
// read back as `seconds` exactly.
std::string secondsText(double seconds) {
    char text[64];
    // For 2.5, no decimals give a text that does not read back as 2.5, so the loop goes on; one
    // decimal gives "2.5" and ends it.
    for (int decimals = 0; decimals <= 17; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
        if (std::strtod(text, nullptr) == seconds) break;
    }
    return text;
}

// The lines that rebuild the flight: each key's pose and its flightkey.
bool flightScript(const Flight& flight, std::string& text) {
    // flightclear comes first so that running the script replaces the flight in memory instead of
    // adding to it.
    text = std::string(flightFileMark) + "\nflightclear\n";
    double previous = 0;
    for (size_t i = 0; i < flight.keys.size(); ++i) {
        const FlightKey& key = flight.keys[i];
        // formatPoseLines takes a camera, so a scratch one is put into the key's pose and the live
        // camera stays where it is.
        Camera camera(key.pose.position.x, key.pose.position.y, key.pose.position.z);
        setCameraAngles(camera, key.pose.heading, key.pose.pitch);
        char lines[256];
        if (!formatPoseLines(camera, poseHeightOf(key.pose.position.y), lines, sizeof lines)) return false;
        text += lines;
        // Keys hold seconds from the start, but flightkey takes the gap to the key before: keys at
        // 0, 2 and 5 s are written as 0, 2 and 3.
        text += "flightkey " + (i == 0 ? std::string("0") : secondsText(key.seconds - previous)) + "\n";
        previous = key.seconds;
    }
    return true;
}

// Walking flies at walking speed; ending it gives back the speed flown at
// before.
void setWalking(bool on) {
    Walking& walking = AppState.walking;
    if (on != walking.on) {
        // Saved only when walking goes from off to on; a second "walk 1" would otherwise store the
        // walking speed as the flying speed.
        if (on) walking.flyingSpeed = AppState.moveSpeed;
        walking.on = on;
    }
    Console::Print(on ? "Walking enabled\n" : "Walking disabled\n");
    if (on) {
        setMoveSpeed(static_cast<float>(kWalkingMetresPerSecond), "mps");
    } else if (walking.flyingSpeed > 0) {
        const Georeference* geo = currentGeoreference();
        const double across = geo && geo->metresAcross > 0 ? geo->metresAcross : 0;
        // The saved speed is in map widths per second where the map's width in metres is known:
        // 0.01 on a map 5000 m across is given back as 50 mps. Without a width the factor is 1.
        setMoveSpeed(static_cast<float>(walking.flyingSpeed * (across > 0 ? across : 1)), "mps");
        // Cleared so that a further "walk 0" leaves the current speed alone.
        walking.flyingSpeed = 0;
    }
}

FunctionCommand cmdflightkey("flightkey", {{"fSeconds", ParamFloat}}, [](std::string* p) {
    Flight& flight = AppState.flight;
    const double gap = toDouble(p[0]);
    // The first key's gap is neither checked nor used, since that key stands at 0 s. The negated
    // range also refuses NaN, which a plain "less than or greater than" test would let through.
    if (!flight.keys.empty() && !(gap >= kLeastKeyGap && gap <= kMostKeyGap)) {
        char text[128];
        std::snprintf(text, sizeof text, "ERROR: A key must come %g to %g seconds after the one before!\n",
                      kLeastKeyGap, kMostKeyGap);
        Console::Print(text);
        return;
    }
    // The limit also bounds what flightsave writes, and so keeps its files within the size
    // isOwnFlightFile accepts.
    if (flight.keys.size() >= kMostFlightKeys) {
        char text[64];
        std::snprintf(text, sizeof text, "ERROR: A flight holds at most %zu keys!\n", kMostFlightKeys);
        Console::Print(text);
        return;
    }
    // The pose the next frame would hold: inside the map, above the ground.
    if (AppState.terrain && AppState.terrain->HasMap()) clampCameraToTerrain();
    // Read after the clamp, so the key takes the corrected position.
    const Camera& camera = AppState.camera;
    const PoseAngles angles = cameraAngles(camera);
    FlightKey key;
    key.pose.position = camera.position;
    key.pose.heading = angles.heading;
    key.pose.pitch = angles.pitch;
    // Tested before the key is added, so a refused pose leaves the flight as it was.
    if (!(std::isfinite(key.pose.position.x) && std::isfinite(key.pose.position.y) &&
          std::isfinite(key.pose.position.z) && std::isfinite(angles.heading) && std::isfinite(angles.pitch))) {
        Console::Print("ERROR: Camera pose is not finite, not adding it to the flight\n");
        return;
    }
    // A gap of 2.5 after a key at 5 s puts the new key at 7.5 s.
    key.seconds = flight.keys.empty() ? 0 : flight.keys.back().seconds + gap;
    flight.keys.push_back(key);
    // Runs once the key is in place and before flightSummary reads the flight; flightfollow keeps
    // the same order.
    preparePath(flight);
    char text[80];
    std::snprintf(text, sizeof text, "Flight key %zu at %.2f s\n", flight.keys.size(), key.seconds);
    Console::Print(text);
    Console::Print(flightSummary(flight));
});

FunctionCommand cmdflightclear("flightclear", {}, [](std::string*) {
    AppState.flight = Flight{};
    // Reset together with the keys, so that no playback state outlives the flight it belonged to.
    AppState.flightPlayback = FlightPlayback{};
    Console::Print("Flight cleared\n");
});

FunctionCommand cmdflightsave("flightsave", {{"sName", ParamString}}, [](std::string* p) {
    const std::string typed = p[0] + ".csf";
    if (AppState.flight.keys.empty()) {
        Console::Print("ERROR: The flight has no keys, not saving it to " + typed + ": add them with flightkey\n");
        return;
    }
    FoundFile found = findFileIgnoringCase(typed);
    if (found.result == FileLookup::Ambiguous) {
        Console::Print(ambiguousNameMessage(typed));
        return;
    }
    // Whatever the lookup reports other than Missing has to pass the ownership check, so a file
    // that cannot be read is kept too.
    if (found.result != FileLookup::Missing && !isOwnFlightFile(found.path)) {
        Console::Print("ERROR: " + typed + " exists and was not written by flightsave, not replacing it\n");
        return;
    }
    // The whole text is built before the file is touched: a key that cannot be formatted leaves an
    // earlier save intact.
    std::string text;
    if (!flightScript(AppState.flight, text)) {
        Console::Print("ERROR: A key's pose is not finite, not saving the flight to " + typed + "\n");
        return;
    }
    std::string error;
    // Writes to the path the lookup found, not to the typed name, so a file whose name differs
    // only in case is replaced. A short fwrite counts as failure.
    if (!writeFileSafely(
            found.path, ExistingFile::Replace,
            [&](std::FILE* file, std::string&) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); },
            error)) {
        Console::Print("ERROR: Could not write flight file " + typed + "\n");
        return;
    }
    Console::Print("Flight saved to " + typed + "\n");
});

FunctionCommand cmdflightplay("flightplay", {}, [](std::string*) {
    // The levels settle only when playback really started and the camera has jumped.
    if (startFlightPlayback()) cameraJumped();
});

FunctionCommand cmdflightfollow("flightfollow", {{"fHeightMetres", ParamFloat}, {"fSpeedMetresPerSecond", ParamFloat}},
                                [](std::string* p) {
    const double height = toDouble(p[0]), speed = toDouble(p[1]);
    char text[160];
    // A height of 0 is allowed, a speed of 0 is not. Both tests are negated ranges, so NaN is
    // refused as well.
    if (!(height >= 0 && height <= kMostFollowHeight)) {
        std::snprintf(text, sizeof text, "ERROR: Height above the ground must be from 0 to %g m!\n", kMostFollowHeight);
        Console::Print(text);
        return;
    }
    if (!(speed > 0 && speed <= kMostFollowSpeed)) {
        std::snprintf(text, sizeof text, "ERROR: Speed must be above 0 and at most %g m/s!\n", kMostFollowSpeed);
        Console::Print(text);
        return;
    }
    Terrain* terrain = AppState.terrain.get();
    // Takes the first line that is not a place and has at least two points. The track stays null
    // without a map or when the tracks belong to another one, so past the check below the terrain
    // is known to exist with its map.
    const TrackLine* track = nullptr;
    if (terrain && terrain->HasMap() && AppState.tracks.BelongsTo(*terrain))
        for (const TrackLine& line : AppState.tracks.lines)
            if (!line.place && line.x.size() >= 2) {
                track = &line;
                break;
            }
    if (!track) {
        Console::Print("ERROR: flightfollow needs a track on the map: load one with terloadtrack\n");
        return;
    }
    // Built in a local, so an error leaves the current flight and its playback unchanged.
    Flight flight;
    std::string error;
    if (!buildTrackFlight(*track, terrain->Map(), terrain->Heights(), height, speed, flight, error)) {
        Console::Print(error);
        return;
    }
    preparePath(flight);
    AppState.flight = std::move(flight);
    AppState.flightPlayback = FlightPlayback{};
    // The name is cut to 80 characters to leave room for the height and speed in the 160 bytes of
    // text.
    std::snprintf(text, sizeof text, "Following track %.80s at %g m above the ground, %.2f m/s\n", track->name.c_str(),
                  height, speed);
    Console::Print(text);
    Console::Print(flightSummary(AppState.flight));
});

FunctionCommand cmdwalk("walk", {{"bOn", ParamBool}}, [](std::string* p) { setWalking(p[0] == "1"); });

}  // namespace
