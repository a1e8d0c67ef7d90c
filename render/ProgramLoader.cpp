// The ARB program loader shared by the two program registries.
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/Console.h"
#include "render/MaterialManager.h"
#include "render/ShaderManager.h"

ProgramTextResult readProgramText(const char* fileName, std::string& text, GLenum& target) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName, "r"), std::fclose);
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
    while (std::fgets(line, sizeof line, file)) text += line;
    return ProgramTextResult::Ok;
}

GLuint loadArbProgramFile(const char* fileName) {
    std::string text;
    GLenum target = 0;
    switch (readProgramText(fileName, text, target)) {
        case ProgramTextResult::OpenFailed:
            Console::Print(std::string("ERROR: Opening file ") + fileName + " failed\n");
            return 0;
        case ProgramTextResult::UnknownKind:
            Console::Print("ERROR: Could not determine type of shader! First line has to start with !!ARB[v|f]p\n");
            return 0;
        case ProgramTextResult::Ok: break;
    }
    GLuint name = 0;
    glGenProgramsARB(1, &name);
    glBindProgramARB(target, name);
    glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());

    GLint errorPosition = -1;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorPosition);
    if (errorPosition != -1) {
        const GLubyte* error = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
        char message[300];
        std::snprintf(message, sizeof message, "ERROR: Loading Shader:\n%s\n",
                      error ? reinterpret_cast<const char*>(error) : "");
        Console::Print(message);
    }
    return name;
}

GLuint MaterialManager::LoadProgram(const char* fileName) {
    auto found = programs().find(fileName);
    if (found != programs().end()) return found->second;
    GLuint name = loadArbProgramFile(fileName);
    if (name) programs()[fileName] = name;
    return name;
}
