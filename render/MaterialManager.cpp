#include "render/MaterialManager.h"

#include <cstdio>

#include "console/Console.h"
#include "console/FileLookup.h"
#include "render/RenderState.h"

namespace MaterialManager {

namespace {

unsigned unitCount = 0;
std::vector<GLuint> unitBindings;

// Fills the file-name field of the invalid-unit line; the font's texture, for
// one, is bound without being registered.
std::string registeredName(GLuint texture) {
    for (const auto& [fileName, name] : textures())
        if (name == texture) return fileName;
    return "(unregistered)";
}

bool endsWith(const std::string& text, const char* tail) {
    return text.size() >= 3 && text.compare(text.size() - 3, 3, tail) == 0;
}

}  // namespace

std::map<std::string, GLuint>& textures() {
    static std::map<std::string, GLuint> m;
    return m;
}

std::map<std::string, GLuint>& programs() {
    static std::map<std::string, GLuint> m;
    return m;
}

unsigned maxTextureUnits() { return unitCount; }

const std::vector<GLuint>& boundTextures() { return unitBindings; }

void Init() {
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    unitCount = units > 0 ? static_cast<unsigned>(units) : 0;
    // A second call keeps the cache, grown if the new context has more units.
    if (unitBindings.size() < unitCount) unitBindings.resize(unitCount, 0);
    for (unsigned unit = unitCount; unit-- > 0;) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        unitBindings[unit] = 0;
    }
    RenderState::DisableTexture2D();
    RenderState::BindFragmentProgram(0);
    RenderState::DisableFragmentProgram();
    RenderState::SetColor(1, 1, 1, 1);
    RenderState::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    RenderState::DisableBlend();
}

void BindTexture(unsigned unit, GLuint texture) {
    RenderState::Record& state = RenderState::record();
    if (!state.texture2DEnabled) {
        glEnable(GL_TEXTURE_2D);
        state.texture2DEnabled = true;
    }
    if (unit >= unitCount) {
        char text[150];
        std::snprintf(text, sizeof text, "ERROR: Invalid Texture Unit (Texture %s [%d] to unit %d (max %d)\n",
                      registeredName(texture).c_str(), int(texture), int(unit), int(unitCount) - 1);
        Console::Print(text);
        return;
    }
    if (unitBindings[unit] == texture) return;
    if (unit != 0) glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    unitBindings[unit] = texture;
    if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

GLuint LoadTexture(const char* fileName, bool mipmaps, GLint wrapMode) {
    auto found = textures().find(fileName);
    if (found != textures().end()) return found->second;

    std::string name = fileName;
    std::string path;
    if (!resolveTypedFileName(name, path)) return 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        Console::Print("ERROR: Opening file " + name + " failed\n");
        return 0;
    }
    GLuint texture = 0;
    bool cubeMap = false;
    if (endsWith(name, "tga")) {
        texture = LoadTGA(file);
    } else if (endsWith(name, "dds")) {
        texture = LoadDDS(file, &cubeMap);
    } else {
        Console::Print("ERROR: Unknown file extension: " + name + "\n");
    }
    std::fclose(file);

    if (texture == 0) {
        Console::Print("ERROR: Loading Texture " + name + " failed\n");
        return 0;
    }
    if (!cubeMap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    textures()[name] = texture;
    return texture;
}

void ForgetBinding(GLuint texture) {
    if (texture == 0) return;
    for (GLuint& bound : unitBindings)
        if (bound == texture) bound = 0;
}

void UnloadTexture(GLuint texture) {
    for (auto it = textures().begin(); it != textures().end(); ++it) {
        if (it->second != texture) continue;
        glDeleteTextures(1, &texture);
        textures().erase(it);
        ForgetBinding(texture);
        return;
    }
}

void UnloadAll() {
    for (const auto& entry : textures()) glDeleteTextures(1, &entry.second);
    for (const auto& entry : programs()) glDeleteProgramsARB(1, &entry.second);
    textures().clear();
    programs().clear();
    unitBindings.clear();
    unitBindings.shrink_to_fit();
    unitCount = 0;
}

}  // namespace MaterialManager
