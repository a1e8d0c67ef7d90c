// Placeholder: loads nothing yet.
#include "render/MaterialManager.h"

namespace MaterialManager {
std::map<std::string, GLuint>& textures() {
    static std::map<std::string, GLuint> m;
    return m;
}
std::map<std::string, GLuint>& programs() {
    static std::map<std::string, GLuint> m;
    return m;
}
unsigned maxTextureUnits() { return 0; }
const std::vector<GLuint>& boundTextures() {
    static std::vector<GLuint> v;
    return v;
}
void Init() {}
GLuint LoadTexture(const char*, bool, GLint) { return 0; }
void BindTexture(unsigned, GLuint) {}
void UnloadTexture(GLuint) {}
void UnloadAll() {}
GLuint LoadTGA(FILE*) { return 0; }
GLuint LoadDDS(FILE*) { return 0; }
GLuint LoadProgram(const char*) { return 0; }
}  // namespace MaterialManager
