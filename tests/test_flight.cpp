// The flight's curve without a window: through every key at its time, the
// short way round, easing in and out at an even speed between keys, lifted
// over what rises into it without moving a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera/Flight.h"

namespace {

FlightKey key(double seconds, float x, float y, float z, double heading = 0, double pitch = 0) {
    FlightKey k;
    k.seconds = seconds;
    k.pose.position = {x, y, z};
    k.pose.heading = heading;
    k.pose.pitch = pitch;
    return k;
}

double distance(const Vector3& a, const Vector3& b) {
    return std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) + double(a.z - b.z) * (a.z - b.z));
}

// Speed along the path at `t`, over a small step either way.
double speedAt(const Flight& flight, double t, double dt = 1e-3) {
    return distance(flightPoseAt(flight, t + dt).position, flightPoseAt(flight, t - dt).position) / (2 * dt);
}

double headingGap(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

}  // namespace

TEST(FlightCurve, PassesThroughEveryKeyAtItsTime) {
    const std::vector<std::vector<FlightKey>> flights = {
        {key(0, 0, 10, 0, 10, -5), key(4, 100, 20, 0, 80, -10)},
        {key(0, 0, 10, 0, 350, 0), key(2, 30, 12, 40, 20, -30), key(5, 90, 30, -10, 100, 5), key(6, 95, 31, -12, 260, 10)},
        // Uneven spacing: a close pair between two far keys.
        {key(0, -200, 5, 0), key(3, 0, 5, 0, 45), key(3.5, 0.5, 5, 0.5, 50), key(9, 200, 50, 100, 300, -60)},
        // A key that stands still in place, turning only.
        {key(0, 0, 10, 0, 0), key(2, 0, 10, 0, 90), key(4, 50, 10, 0, 90)},
    };
    for (size_t f = 0; f < flights.size(); ++f) {
        Flight flight;
        flight.keys = flights[f];
        prepareFlight(flight);
        for (const FlightKey& k : flight.keys) {
            const FlightPose pose = flightPoseAt(flight, k.seconds);
            EXPECT_LT(distance(pose.position, k.pose.position), 1e-3) << "flight " << f << " at " << k.seconds;
            EXPECT_LT(headingGap(pose.heading, k.pose.heading), 1e-9) << "flight " << f << " at " << k.seconds;
            EXPECT_NEAR(pose.pitch, k.pose.pitch, 1e-9) << "flight " << f << " at " << k.seconds;
        }
        // Held before the start and after the end.
        EXPECT_LT(distance(flightPoseAt(flight, -3).position, flight.keys.front().pose.position), 1e-6);
        EXPECT_LT(distance(flightPoseAt(flight, 1e6).position, flight.keys.back().pose.position), 1e-6);
        // The same curve without a worked-out path (a flight built by hand).
        Flight bare;
        bare.keys = flight.keys;
        for (double t = 0; t <= flightDuration(flight); t += 0.37)
            EXPECT_LT(distance(flightPoseAt(bare, t).position, flightPoseAt(flight, t).position), 1e-6);
    }
}

TEST(FlightCurve, HeadingsTurnTheShortWayWithoutOvershooting) {
    struct Case {
        double from, to;
    } cases[] = {{350, 10}, {10, 350}, {179, 181}, {90, 270.5}, {0, 0}};
    for (const Case& c : cases) {
        Flight flight;
        flight.keys = {key(0, 0, 10, 0, c.from), key(3, 50, 10, 0, c.to)};
        const double turn = std::remainder(c.to - c.from, 360.0);
        double previous = 0;
        for (int i = 0; i <= 300; ++i) {
            const double heading = flightPoseAt(flight, 3.0 * i / 300).heading;
            EXPECT_GE(heading, 0);
            EXPECT_LT(heading, 360);
            // How far it has turned from `from`, in the turn's own direction.
            const double turned = std::remainder(heading - c.from, 360.0);
            EXPECT_LE(std::fabs(turned), std::fabs(turn) + 1e-9) << c.from << " to " << c.to;
            EXPECT_GE(turned * (turn < 0 ? -1 : 1), previous - 1e-9) << c.from << " to " << c.to;
            previous = turned * (turn < 0 ? -1 : 1);
        }
    }
}

TEST(FlightCurve, EasesInAndOutAndFliesAnEvenSpeedBetweenKeys) {
    // Keys around a circle of radius 100, a quarter turn each 10 s: the
    // curve's own parameter would slow at every key.
    Flight flight;
    for (int i = 0; i <= 8; ++i) {
        const double a = i * M_PI / 4;
        flight.keys.push_back(key(10.0 * i, float(100 * std::sin(a)), 20, float(100 * std::cos(a))));
    }
    prepareFlight(flight);
    EXPECT_LT(speedAt(flight, 0.01), 0.2);
    EXPECT_LT(speedAt(flight, 79.99), 0.2);
    // From the second key to the one before the last: one even speed.
    double least = 1e300, most = 0;
    for (double t = 10; t <= 70; t += 0.1) {
        least = std::min(least, speedAt(flight, t));
        most = std::max(most, speedAt(flight, t));
    }
    const double expected = 2 * M_PI * 100 / 8 / 10;
    EXPECT_NEAR(least, expected, expected * 0.03);
    EXPECT_NEAR(most, expected, expected * 0.03);
    // No jump in speed at a key where neighbouring stretches differ (10
    // units in 1 s, then 100 in 1 s): 0.4 ms before and after it nearly the
    // same speed (the steep change of speed around it moves it by under 2),
    // where a speed even up to the key would jump by 90.
    Flight uneven;
    uneven.keys = {key(0, 0, 0, 0), key(1, 10, 0, 0), key(2, 110, 0, 0), key(3, 120, 0, 0)};
    for (const double t : {1.0, 2.0})
        EXPECT_LT(std::fabs(speedAt(uneven, t + 2e-4, 1e-4) - speedAt(uneven, t - 2e-4, 1e-4)), 5.0) << t;
    EXPECT_NEAR(flightLength(flight), 2 * M_PI * 100, 2 * M_PI * 100 * 0.01);
}

namespace {

// A ridge across x = 0, 40 units high, over flat ground at 0; the floor
// one unit above it.
double ridgeFloor(double x, double) { return 1 + 40 * std::exp(-(x * x) / (2 * 8.0 * 8.0)); }

}  // namespace

TEST(FlightCurve, IsLiftedOverARidgeAndKeepsItsKeys) {
    Flight flight;
    flight.keys = {key(0, -150, 5, 0, 90), key(10, -60, 6, 10, 90), key(20, 60, 6, -10, 90), key(30, 150, 5, 0, 90)};
    liftFlight(flight, ridgeFloor);
    ASSERT_FALSE(flight.path.lift.empty()) << "the straight path runs through the ridge";
    double previous = flightPoseAt(flight, 0).position.y;
    double steepest = 0;
    for (int i = 0; i <= 30000; ++i) {
        const double t = 30.0 * i / 30000;
        const Vector3 p = flightPoseAt(flight, t).position;
        ASSERT_GE(p.y, ridgeFloor(p.x, p.z) - 1e-3) << "at " << t << " s, x " << p.x;
        steepest = std::max(steepest, std::fabs(p.y - previous));
        previous = p.y;
    }
    // Up and over in a smooth climb: no jump between 1 ms samples.
    EXPECT_LT(steepest, 0.05);
    for (const FlightKey& k : flight.keys)
        EXPECT_LT(distance(flightPoseAt(flight, k.seconds).position, k.pose.position), 1e-3) << k.seconds;
    // Far from the ridge the path is the curve itself.
    Flight bare;
    bare.keys = flight.keys;
    EXPECT_LT(distance(flightPoseAt(flight, 2).position, flightPoseAt(bare, 2).position), 1e-6);
    // A key under the floor is raised onto it.
    Flight low;
    low.keys = {key(0, -100, 5, 0), key(5, 0, 3, 0), key(10, 100, 5, 0)};
    liftFlight(low, ridgeFloor);
    EXPECT_GE(flightPoseAt(low, 5).position.y, ridgeFloor(0, 0) - 1e-3);
    // Points of the path as flown clear the floor too.
    for (const Vector3& p : flightPathPoints(flight, 0.5)) EXPECT_GE(p.y, ridgeFloor(p.x, p.z) - 1e-3);
}
