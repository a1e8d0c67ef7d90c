#pragma once
// Keyboard and mouse input: the GLFW callbacks that record raw input into
// AppState, the per-frame input pass and the movement-speed setter.
#include <string>

void keyCallback(int key, int action);
void mouseButtonCallback(int button, int action);
void mousePosCallback(int x, int y);
void mouseWheelCallback(int pos);

void processInput();
void setMoveSpeed(float value, const std::string& unit);
