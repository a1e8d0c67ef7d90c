// Placeholder until the input pass is built: records nothing.
#include "app/Input.h"

#include "app/AppState.h"

void keyCallback(int, int) {}
void mouseButtonCallback(int, int) {}
void mousePosCallback(int, int) {}
void mouseWheelCallback(int) {}
void processInput() {}
void setMoveSpeed(float, const std::string&) {}
