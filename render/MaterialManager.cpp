#include "render/MaterialManager.h"

#include <cstdio>
#include <new>
#include <set>

#include "base/AvailableMemory.h"
#include "base/FileLookup.h"
#include "base/Log.h"
#include "base/RegularFile.h"
#include "render/ImageFormats.h"
#include "render/RenderState.h"

namespace MaterialManager {

namespace {

unsigned unitCount = 0;
std::vector<GLuint> unitBindings;
std::set<GLuint> cubeMaps;
LoadProgressHook progressHook = nullptr;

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

// Several error flags may be pending; a bounded loop drains them without
// spinning forever on a lost context. The first one drained, or
// GL_OUT_OF_MEMORY when that was among them.
GLenum drainGLErrors() {
    GLenum first = GL_NO_ERROR;
    for (int i = 0; i < 16; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR || error == GL_OUT_OF_MEMORY) first = error;
    }
    return first;
}

GLint largestTexture(bool cube) {
    GLint side = 0;
    glGetIntegerv(cube ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

// Everything that can be told from the header before a byte of the image is
// read or a texture allocated. Prints the reason and returns false when the
// file must be refused; a header that cannot be read is left to the loader.
bool acceptableBeforeLoading(FILE* file, const std::string& name, bool dds, TextureKind kind, TexelStorage storage,
                             bool mipmaps) {
    TextureHeader header;
    if (!peekTextureHeader(file, dds, header)) return true;
    if (storage == TexelStorage::FourBytes)
        header.loadBytes = textureLoadBytes(header.width, header.height, header.cube, 4);
    // The loader streams such a file into its texture (see LoadTGA).
    if (!dds && !mipmaps && isPowerOfTwo(header.width) && isPowerOfTwo(header.height))
        header.loadBytes = streamedTextureBytes(header.width, header.height);
    // A DDS file's kind is checked once the reader has found it sound (see
    // LoadDDS), so that a broken file is reported as broken; a TGA file is
    // never a cube map.
    std::string refusal = dds ? "" : KindMismatch(name, header.cube, kind);
    const GLint largest = largestTexture(header.cube);
    char text[160];
    if (refusal.empty() && largest > 0 && (header.width > unsigned(largest) || header.height > unsigned(largest))) {
        std::snprintf(text, sizeof text, "ERROR: %.60s is %u x %u, larger than the largest texture (%d) here\n",
                      name.c_str(), header.width, header.height, int(largest));
        refusal = text;
    }
    if (refusal.empty() && header.loadBytes > availableSystemMemory()) {
        std::snprintf(text, sizeof text, "ERROR: Not enough memory to load %.60s (%u x %u)!\n", name.c_str(),
                      header.width, header.height);
        refusal = text;
    }
    if (refusal.empty()) return true;
    Log::Print(refusal);
    return false;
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
        Log::Printf(150, "ERROR: Invalid Texture Unit (Texture %s [%d] to unit %d (max %d)\n",
                    registeredName(texture).c_str(), int(texture), int(unit), int(unitCount) - 1);
        return;
    }
    if (unitBindings[unit] == texture) return;
    if (unit != 0) glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    unitBindings[unit] = texture;
    if (unit != 0) glActiveTexture(GL_TEXTURE0);
}

bool IsCubeMap(GLuint texture) { return cubeMaps.count(texture) != 0; }

std::string KindMismatch(const std::string& name, bool cube, TextureKind kind) {
    if (kind == TextureKind::Cube && !cube) return "ERROR: " + name + " holds a 2D texture, a cube map is needed\n";
    if (kind == TextureKind::Flat && cube) return "ERROR: " + name + " holds a cube map, a 2D texture is needed\n";
    return "";
}

void SetLoadProgressHook(LoadProgressHook hook) { progressHook = hook; }

void reportLoadProgress(float fraction) {
    if (progressHook) progressHook(fraction);
}

GLuint LoadTexture(const char* fileName, bool mipmaps, GLint wrapMode, TextureKind kind, TexelStorage storage) {
    std::string name = fileName;
    auto found = textures().find(name);
    if (found != textures().end()) {
        std::string refusal = KindMismatch(name, IsCubeMap(found->second), kind);
        if (refusal.empty()) return found->second;
        Log::Print(refusal);
        Log::Print("ERROR: Loading Texture " + name + " failed\n");
        return 0;
    }

    std::string path;
    if (!resolveTypedFileName(name, path)) {
        Log::Print(ambiguousNameMessage(name));
        return 0;
    }
    FileHandle opened = openRegularFile(path.c_str());
    FILE* file = opened.get();
    if (!file) {
        Log::Print("ERROR: Opening file " + name + " failed\n");
        return 0;
    }
    GLuint texture = 0;
    bool cubeMap = false;
    const bool tga = endsWith(name, "tga"), dds = endsWith(name, "dds");
    if (!tga && !dds) {
        Log::Print("ERROR: Unknown file extension: " + name + "\n");
    } else if (acceptableBeforeLoading(file, name, dds, kind, storage, mipmaps)) {
        reportLoadProgress(0);
        // GL keeps only the first error: one left by earlier calls would hide
        // the load's own.
        drainGLErrors();
        // The memory check is an estimate; an allocation that fails all the
        // same refuses the file rather than end the program.
        try {
            texture =
                tga ? LoadTGA(file, storage, mipmaps) : LoadDDS(file, &cubeMap, kind, name.c_str(), storage, mipmaps);
        } catch (const std::bad_alloc&) {
            Log::Print("ERROR: Not enough memory to load " + name + "!\n");
            texture = 0;
        }
        // The driver allocates the texels on its own. Without room it keeps
        // the name but not the texels (the texture samples black) and leaves
        // GL_OUT_OF_MEMORY: a failed load all the same, and so is any other
        // error the upload left for the frame.
        const GLenum error = drainGLErrors();
        if (texture != 0 && error != GL_NO_ERROR) {
            if (error == GL_OUT_OF_MEMORY) Log::Print("ERROR: Not enough memory to load " + name + "!\n");
            ForgetBinding(texture);
            glDeleteTextures(1, &texture);
            texture = 0;
        }
    }
    opened.reset();

    if (texture == 0) {
        Log::Print("ERROR: Loading Texture " + name + " failed\n");
        return 0;
    }
    if (!cubeMap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    if (cubeMap) cubeMaps.insert(texture);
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
        cubeMaps.erase(texture);
        ForgetBinding(texture);
        return;
    }
}

void UnloadAll() {
    for (const auto& entry : textures()) glDeleteTextures(1, &entry.second);
    for (const auto& entry : programs()) glDeleteProgramsARB(1, &entry.second);
    textures().clear();
    cubeMaps.clear();
    programs().clear();
    unitBindings.clear();
    unitBindings.shrink_to_fit();
    unitCount = 0;
}

}  // namespace MaterialManager
