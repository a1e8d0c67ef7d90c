#pragma once
// The second GPU program registry (the terrain's vertex programs), and the
// GLSL helpers of the framework's interface.
#include <cstdio>
#include <map>
#include <string>

#include "render/GL.h"

struct RessourceObject {
    GLuint handle = 0;
    int kind = 0;  // 0 = ARB program
};

namespace ShaderManager {

std::map<std::string, RessourceObject>& registry();

// target 0 takes either kind of program; a vertex or fragment target refuses
// a file (or a registered program) of the other kind with an "ERROR: " line.
GLuint LoadProgram(const char* fileName, GLenum target = 0);
void Shutdown();
GLhandleARB CompileShader(GLenum shaderType, const char* source);
GLhandleARB LinkProgram(GLhandleARB vertexShader, GLhandleARB fragmentShader);

}  // namespace ShaderManager

enum class ProgramTextResult { Ok, OpenFailed, UnknownKind, TooLarge };

// The longest program text read. ARB programs are bound by their
// instruction limits (a few thousand at most) to far less; the terrain's
// own are under 3 kB. A larger file is no program, and reading it whole
// could take all memory.
constexpr size_t MaxProgramBytes = 1 << 20;

// Reads an ARB program text file whole (text mode, any length) and tells its
// target from the first line. No GL call.
ProgramTextResult readProgramText(const char* fileName, std::string& text, GLenum& target);
// The same from an open file, from its current position.
ProgramTextResult readProgramText(FILE* file, std::string& text, GLenum& target);

// Breaks a GLSL log for the console: compile logs every 90 characters, link
// logs after every ".".
std::string breakCompileLog(std::string log);
std::string breakLinkLog(const std::string& log);

// Loads an ARB vertex or fragment program text file (kind from its first
// line) into a new program name; shared by both registries. 0 on failure:
// a file that cannot be read, is not of the `wanted` kind (0 takes either)
// or does not compile. The binding of the program's target is left as it
// was.
GLuint loadArbProgramFile(const char* fileName, GLenum wanted = 0);
// `name` from a registry if it is of the `wanted` kind, else 0 and the line.
GLuint registeredProgram(GLuint name, const char* fileName, GLenum wanted);
