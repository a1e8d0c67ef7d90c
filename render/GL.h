#pragma once
// OpenGL with every extension entry point, through GLEW.
#include <GL/glew.h>
