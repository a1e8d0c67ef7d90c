#pragma once
// What drives the camera besides the keys and the mouse: a flight played
// back in the window, and walking at eye height (app/CameraModes).

// flightplay's clock.
struct FlightPlayback {
    bool playing = false;
    // Set by the first frame after flightplay, which shows the first key:
    // the frame time it measures includes the command's own work.
    bool started = false;
    double seconds = 0;
};

struct Walking {
    bool on = false;
    // The speed to fly at again when walking ends, world units per second.
    float flyingSpeed = 0;
};
