#pragma once
// Keyboard and mouse input: the GLFW callbacks that record raw input into
// AppState, the per-frame input pass and the movement-speed setter.
#include <string>

class Camera;

void keyCallback(int key, int action);
void mouseButtonCallback(int button, int action);
void mousePosCallback(int x, int y);
void mouseWheelCallback(int pos);

void processInput();
void setMoveSpeed(float value, const std::string& unit);

// The input pass's move while walking: forward and back along the heading,
// left and right across it, level whatever the pitch; up and down nothing.
void walkCamera(Camera& camera, const float move[3], float distance);

// The speeds the mouse wheel steps between, metres (or units) per second:
// from a slow stroll to a 100 km tile in a second.
constexpr double kLeastWheelSpeed = 0.05, kMostWheelSpeed = 100000;
// The wheel's steps: the movement speed doubled for each step up, halved
// for each down, held from kLeastWheelSpeed to kMostWheelSpeed, and
// reported as setmovementspeed reports it.
void stepMoveSpeed(int steps);
