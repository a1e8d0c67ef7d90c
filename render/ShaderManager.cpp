/*
 * Keeps ARB programs by file name, so that each is loaded once, and compiles and links GLSL
 * objects, printing their logs in broken lines. Both GLSL helpers return 0 on failure.
 */
#include "render/ShaderManager.h"

#include <vector>

#include "base/Log.h"

namespace {

// A GLSL object's info log, without its terminating zero.
std::string infoLog(GLhandleARB object) {
    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The length counts the terminating zero, so 1 means an empty log.
    if (length <= 1) return "";
    std::vector<GLcharARB> log(length);
    GLsizei written = 0;
    glGetInfoLogARB(object, length, &written, log.data());
    return std::string(log.data(), std::min<size_t>(written, log.size()));
}

void printLog(const std::string& log) {
    if (!log.empty()) Log::Print(log + "\n");
}

}  // namespace

// A log of 200 characters gets breaks at positions 90 and 180; one of exactly 90 stays whole.
std::string breakCompileLog(std::string log) {
    // Each inserted break counts towards the next 90 characters.
    for (size_t pos = 0; log.size() - pos > 90;) {
        pos += 90;
        log = log.substr(0, pos) + "\n" + log.substr(pos);
    }
    return log;
}

std::string breakLinkLog(const std::string& log) {
    std::string out;
    for (char c : log) {
        out += c;
        if (c == '.') out += '\n';
    }
    return out;
}

namespace ShaderManager {

std::map<std::string, RessourceObject>& registry() {
    static std::map<std::string, RessourceObject> m;
    return m;
}

GLuint LoadProgram(const char* fileName, GLenum target) {
    auto found = registry().find(fileName);
    if (found != registry().end()) return registeredProgram(found->second.handle, fileName, target);
    GLuint name = loadArbProgramFile(fileName, target);
    // Only a successful load is registered, so a failed file is tried again at the next call.
    if (name) registry()[fileName] = RessourceObject{name, 0};
    return name;
}

// The entries stay in the registry with their deleted names, so no LoadProgram may follow.
void Shutdown() {
    for (const auto& entry : registry())
        if (entry.second.kind == 0) glDeleteProgramsARB(1, &entry.second.handle);
}

GLhandleARB CompileShader(GLenum shaderType, const char* source) {
    GLhandleARB shader = glCreateShaderObjectARB(shaderType);
    GLint length = GLint(std::char_traits<char>::length(source));
    glShaderSourceARB(shader, 1, &source, &length);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    // Printed whatever the outcome, since a successful compile can leave warnings too.
    printLog(breakCompileLog(infoLog(shader)));
    return compiled ? shader : 0;
}

GLhandleARB LinkProgram(GLhandleARB vertexShader, GLhandleARB fragmentShader) {
    GLhandleARB program = glCreateProgramObjectARB();
    glAttachObjectARB(program, vertexShader);
    glAttachObjectARB(program, fragmentShader);
    glLinkProgramARB(program);
    // GL only marks an attached shader for deletion and frees it once the program lets go of it.
    // The caller's handles are used up here, even when linking fails.
    glDeleteObjectARB(vertexShader);
    glDeleteObjectARB(fragmentShader);
    GLint linked = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    printLog(breakLinkLog(infoLog(program)));
    return linked ? program : 0;
}

}  // namespace ShaderManager
