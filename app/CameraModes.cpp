/*
 * Moves the camera by itself, either along a keyframe flight or at walking eye height. Starting a
 * flight prepares its path over the map's floor, and steerCamera, run once a pass, then turns the
 * time played into a pose. Flights and walking both take the ground from drawnGroundAt, which
 * interpolates the height samples, and fit the near plane after each move. A playing flight takes
 * precedence over walking.
 */
#include "app/CameraModes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/AppState.h"
#include "app/CameraHeights.h"
#include "app/MapGeoreference.h"
#include "camera/Camera.h"
#include "camera/Pose.h"
#include "console/Console.h"
#include "terrain/LoadedMap.h"
#include "terrain/Terrain.h"

namespace {

const Terrain* mapOnScreen() {
    const Terrain* terrain = AppState.terrain.get();
    return terrain && terrain->HasMap() ? terrain : nullptr;
}

// Metres one world unit spans across, 0 where the map has no place.
double metresAcross() {
    const Georeference* geo = currentGeoreference();
    return geo && geo->placed && geo->metresAcross > 0 ? geo->metresAcross : 0;
}

void placeCamera(const FlightPose& pose) {
    Camera& camera = AppState.camera;
    camera.position = pose.position;
    setCameraAngles(camera, pose.heading, pose.pitch);
    // Fitted after the move, since the clearance is measured at the new position.
    if (const Terrain* terrain = mapOnScreen()) camera.fitNearTo(eyeClearance(*terrain, camera.position));
}

}  // namespace

float drawnGroundAt(const Terrain& terrain, float x, float z) {
    const LoadedMap& map = terrain.Map();
    const int n = map.size, side = map.side();
    if (!map.heights || n < 1) return 0;
    // Shifts the centred world position to grid coordinates and holds it to the edge: with n =
    // 1024, x = 10.25 becomes 522.25, which is cell 522 and a quarter.
    const double fx = std::clamp(double(x) + n / 2, 0.0, double(n)), fz = std::clamp(double(z) + n / 2, 0.0, double(n));
    // At the far edge fx equals n; taking cell n - 1 with a fraction of 1 keeps the ix + 1 read at
    // sample n.
    const int ix = std::min(int(fx), n - 1), iz = std::min(int(fz), n - 1);
    const double ax = fx - ix, az = fz - iz;
    auto h = [&](int i, int j) { return double(map.heights[size_t(j) * side + i]); };
    const double h00 = h(ix, iz), h10 = h(ix + 1, iz), h01 = h(ix, iz + 1), h11 = h(ix + 1, iz + 1);
    // Height on the triangles split from h10 to h01; the next value uses the split from h00 to
    // h11. With h00 = h11 = 0 and h10 = h01 = 10, the cell's centre is 10 here and 0 there, and
    // the higher one is kept.
    const double across = ax + az <= 1 ? h00 + ax * (h10 - h00) + az * (h01 - h00)
                                       : h11 + (1 - ax) * (h01 - h11) + (1 - az) * (h10 - h11);
    const double along = ax >= az ? h00 + ax * (h10 - h00) + az * (h11 - h10) : h00 + az * (h01 - h00) + ax * (h11 - h01);
    return terrain.Heights().worldOfSample(static_cast<float>(std::max(across, along)));
}

FlightFloor flightFloor(const Terrain& terrain) {
    // Holds the terrain by reference, so the returned function must not outlive it. The camera is
    // read at each call, so the floor follows its current least near distance.
    return [&terrain](double x, double z) {
        const Camera& camera = AppState.camera;
        const double half = (terrain.VertsPerSide() - 1) / 2;
        const auto fx = static_cast<float>(std::clamp(x, -half, half));
        const auto fz = static_cast<float>(std::clamp(z, -half, half));
        double lowest = lowestCameraHeightOver(terrain, camera, drawnGroundAt(terrain, fx, fz));
        float water = 0;
        if (terrain.WaterUnder(fx, fz, water))
            lowest = std::max(lowest, double(lowestCameraHeightOver(terrain, camera, water)));
        return lowest;
    };
}

// Run before playback takes poses from the flight, on either branch.
void preparePath(Flight& flight) {
    if (const Terrain* terrain = mapOnScreen())
        liftFlight(flight, flightFloor(*terrain));
    else
        prepareFlight(flight);
}

std::string flightSummary(const Flight& flight) {
    const size_t keys = flight.keys.size();
    char length[64];
    const double across = metresAcross();
    const Terrain* terrain = mapOnScreen();
    const Georeference* geo = currentGeoreference();
    if (across > 0 && terrain && geo) {
        // Steps of a quarter unit, no more than 20 000 of them on a long
        // flight.
        const std::vector<Vector3> points = flightPathPoints(flight, std::max(0.25, flightLength(flight) / 20000));
        double metres = 0;
        for (size_t i = 1; i < points.size(); ++i) {
            // Across and up have separate scales, so each is turned into metres before they are
            // combined: 3 units at 10 m each with a rise of 40 m make 50 m.
            const double ground = std::hypot(points[i].x - points[i - 1].x, points[i].z - points[i - 1].z) * across;
            const double rise = metresOfHeight(*geo, points[i - 1].y, points[i].y, terrain->Heights());
            metres += std::sqrt(ground * ground + rise * rise);
        }
        if (metres >= 1000)
            std::snprintf(length, sizeof length, "%.2f km", metres / 1000);
        else
            std::snprintf(length, sizeof length, "%.0f m", metres);
    } else {
        std::snprintf(length, sizeof length, "%.1f units", flightLength(flight));
    }
    char text[160];
    std::snprintf(text, sizeof text, "Flight: %zu key%s, %s, %.2f s\n", keys, keys == 1 ? "" : "s", length,
                  flightDuration(flight));
    return text;
}

bool startFlightPlayback() {
    Flight& flight = AppState.flight;
    if (flight.keys.size() < 2) {
        Console::Print("ERROR: A flight needs two keys or more to play: add them with flightkey\n");
        return false;
    }
    preparePath(flight);
    // A fresh record clears the clock and the started flag, so playing again begins at the first
    // key.
    AppState.flightPlayback = FlightPlayback{};
    AppState.flightPlayback.playing = true;
    placeCamera(flightPoseAt(flight, 0));
    // Cuts the capital F of the summary, so the line reads "Playing flight: ...".
    Console::Print("Playing f" + flightSummary(flight).substr(1));
    return true;
}

void steerCamera() {
    FlightPlayback& play = AppState.flightPlayback;
    if (play.playing) {
        const Flight& flight = AppState.flight;
        if (!play.started)
            play.started = true, play.seconds = 0;
        else if (!AppState.paused)
            play.seconds += AppState.frameTime;
        const double duration = flightDuration(flight);
        // Time past the end is held at the last pose: in a 10 s flight, 9.99 s plus a 0.02 s frame
        // shows the pose at 10 s, and playback stops in the same pass.
        placeCamera(flightPoseAt(flight, std::min(play.seconds, duration)));
        // Written negated so that a duration that is not a number also ends the flight.
        if (!(play.seconds < duration)) {
            play.playing = false;
            char text[64];
            std::snprintf(text, sizeof text, "Flight played: %.2f s\n", duration);
            Console::Print(text);
        }
        // Walking waits while a flight plays.
        return;
    }
    const Terrain* terrain = mapOnScreen();
    if (AppState.walking.on && terrain) {
        Vector3& position = AppState.camera.position;
        const float half = static_cast<float>(terrain->VertsPerSide() >> 1);
        position.x = std::clamp(position.x, -half, half);
        position.z = std::clamp(position.z, -half, half);
        // Sets the height outright, up or down, which also replaces any raise the frame clamp made
        // earlier in the pass.
        position.y = eyeHeightAt(*terrain, position.x, position.z);
        AppState.camera.fitNearTo(eyeClearance(*terrain, position));
    }
}

float eyeHeightAt(const Terrain& terrain, float x, float z) {
    float base = drawnGroundAt(terrain, x, z);
    float water = 0;
    // Over water deeper than the ground shows, the walker stands on its surface.
    if (terrain.WaterUnder(x, z, water)) base = std::max(base, water);
    const Georeference* geo = currentGeoreference();
    // Without a valid georeference the eye height counts as world units: ground at 100 gives
    // 101.7.
    float eye = base + static_cast<float>(kEyeHeightMetres);
    if (geo && geo->valid) {
        const HeightScale heights = terrain.Heights();
        // Goes through metres so that the eye stays 1.7 m up at any height scale; where a unit is
        // 10 m high that is 0.17 units.
        eye = static_cast<float>(worldOfMetres(*geo, metresAboveSea(*geo, base, heights) + kEyeHeightMetres, heights));
    }
    // Never so low that the near plane cuts the ground under the eye.
    return std::max(eye, lowestCameraHeightOver(terrain, AppState.camera, base));
}

