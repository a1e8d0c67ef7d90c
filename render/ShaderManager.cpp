// Placeholder: loads nothing yet.
#include "render/ShaderManager.h"

namespace ShaderManager {
std::map<std::string, RessourceObject>& registry() {
    static std::map<std::string, RessourceObject> m;
    return m;
}
GLuint LoadProgram(const char*) { return 0; }
void Shutdown() {}
GLhandleARB CompileShader(GLenum, const char*) { return 0; }
GLhandleARB LinkProgram(GLhandleARB, GLhandleARB) { return 0; }
}  // namespace ShaderManager

GLuint loadArbProgramFile(const char*) { return 0; }
