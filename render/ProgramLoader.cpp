// The ARB program loader shared by the two program registries.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/Log.h"
#include "base/RegularFile.h"
#include "render/MaterialManager.h"
#include "render/ShaderManager.h"

ProgramTextResult readProgramText(const char* fileName, std::string& text, GLenum& target) {
    FileHandle file = openRegularFile(fileName);
    if (!file) return ProgramTextResult::OpenFailed;
    return readProgramText(file.get(), text, target);
}

ProgramTextResult readProgramText(FILE* file, std::string& text, GLenum& target) {
    // Lines come in pieces of at most 127 characters; the text grows as
    // needed, so a long program is never cut or overrun.
    char line[128];
    text.clear();
    if (std::fgets(line, sizeof line, file)) text += line;
    if (text.compare(0, 7, "!!ARBfp") == 0)
        target = GL_FRAGMENT_PROGRAM_ARB;
    else if (text.compare(0, 7, "!!ARBvp") == 0)
        target = GL_VERTEX_PROGRAM_ARB;
    else
        return ProgramTextResult::UnknownKind;
    while (std::fgets(line, sizeof line, file)) {
        text += line;
        if (text.size() > MaxProgramBytes) return ProgramTextResult::TooLarge;
    }
    return ProgramTextResult::Ok;
}

namespace {

// The target each loaded program was made for, so that a registry hit can
// be checked against the kind its caller needs.
std::map<GLuint, GLenum>& programTargets() {
    static std::map<GLuint, GLenum> targets;
    return targets;
}

const char* kindName(GLenum target) { return target == GL_VERTEX_PROGRAM_ARB ? "vertex" : "fragment"; }

// The refusal line when a program of `target` is not of the `wanted` kind
// (0 takes either), or "".
std::string kindMismatch(const char* fileName, GLenum target, GLenum wanted) {
    if (wanted == 0 || target == wanted) return "";
    return std::string("ERROR: ") + fileName + " holds a " + kindName(target) + " program, a " + kindName(wanted) +
           " program is needed\n";
}

// Keeps the program bound on a target across a load: the render-state cache
// believes it knows which fragment program is bound, and a load that left
// its new program bound would have the next frame draw with it.
class KeepProgramBinding {
public:
    explicit KeepProgramBinding(GLenum target) : target_(target) {
        glGetProgramivARB(target, GL_PROGRAM_BINDING_ARB, &bound_);
    }
    ~KeepProgramBinding() { glBindProgramARB(target_, GLuint(bound_)); }

private:
    GLenum target_;
    GLint bound_ = 0;
};

}  // namespace

GLuint loadArbProgramFile(const char* fileName, GLenum wanted) {
    std::string text;
    GLenum target = 0;
    switch (readProgramText(fileName, text, target)) {
        case ProgramTextResult::OpenFailed:
            Log::Print(std::string("ERROR: Opening file ") + fileName + " failed\n");
            return 0;
        case ProgramTextResult::UnknownKind:
            Log::Print("ERROR: Could not determine type of shader! First line has to start with !!ARB[v|f]p\n");
            return 0;
        case ProgramTextResult::TooLarge:
            Log::Print(std::string("ERROR: ") + fileName + " is larger than " + std::to_string(MaxProgramBytes) +
                           " bytes, not a program\n");
            return 0;
        case ProgramTextResult::Ok: break;
    }
    std::string refusal = kindMismatch(fileName, target, wanted);
    if (!refusal.empty()) {
        Log::Print(refusal);
        return 0;
    }
    KeepProgramBinding keep(target);
    GLuint name = 0;
    glGenProgramsARB(1, &name);
    glBindProgramARB(target, name);
    glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());

    GLint errorPosition = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition != -1) {
        const GLubyte* error = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        Log::Printf(300, "ERROR: Loading Shader:\n%s\n", error ? reinterpret_cast<const char*>(error) : "");
        // A program that did not compile fails every draw it is bound for;
        // without a name its part of the frame is left out, as for a
        // missing file, and the next build tries the file again.
        glDeleteProgramsARB(1, &name);
        // A GL error may be left by the failed string; the frame must not
        // inherit it.
        while (glGetError() != GL_NO_ERROR) {
        }
        return 0;
    }
    programTargets()[name] = target;
    return name;
}

GLuint registeredProgram(GLuint name, const char* fileName, GLenum wanted) {
    auto known = programTargets().find(name);
    if (known == programTargets().end()) return name;
    std::string refusal = kindMismatch(fileName, known->second, wanted);
    if (refusal.empty()) return name;
    Log::Print(refusal);
    return 0;
}

GLuint MaterialManager::LoadProgram(const char* fileName, GLenum target) {
    auto found = programs().find(fileName);
    if (found != programs().end()) return registeredProgram(found->second, fileName, target);
    GLuint name = loadArbProgramFile(fileName, target);
    if (name) programs()[fileName] = name;
    return name;
}
