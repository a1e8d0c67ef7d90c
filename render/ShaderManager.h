#pragma once
// The second GPU program registry (the terrain's vertex programs), and the
// GLSL helpers of the framework's interface.
#include <map>
#include <string>

#include "render/GL.h"

struct RessourceObject {
    GLuint handle = 0;
    int kind = 0;  // 0 = ARB program
};

namespace ShaderManager {

std::map<std::string, RessourceObject>& registry();

GLuint LoadProgram(const char* fileName);
void Shutdown();
GLhandleARB CompileShader(GLenum shaderType, const char* source);
GLhandleARB LinkProgram(GLhandleARB vertexShader, GLhandleARB fragmentShader);

}  // namespace ShaderManager

// Loads an ARB vertex or fragment program text file (kind from its first
// line) into a new program name; shared by both registries. 0 on failure.
GLuint loadArbProgramFile(const char* fileName);
