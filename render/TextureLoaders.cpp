// The GL side of the TGA and DDS loaders: ImageFormats has already checked
// the files and holds every byte an upload reads.
#include "render/GL.h"

#include <GL/glu.h>

#include <new>

#include "base/Log.h"
#include "render/ImageFormats.h"
#include "render/MaterialManager.h"

namespace {

// Rows of odd-width RGB or luminance images are not 4-byte aligned; with the
// default alignment GL would read past the end of the buffer.
class TightUnpack {
public:
    TightUnpack() {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~TightUnpack() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

private:
    GLint saved_ = 4;
};

const char* ddsFailure(DdsResult result) {
    switch (result) {
        case DdsResult::ShortHeader: return "ERROR: DDS file too short for its header\n";
        case DdsResult::BadMagic: return "ERROR: Not a DDS file\n";
        case DdsResult::BadSize: return "ERROR: DDS image size out of range\n";
        case DdsResult::BadCubeFaces: return "ERROR: DDS cube map faces are not six equal squares\n";
        default: return "ERROR: DDS file too short for its image\n";
    }
}

// One level or face as the file holds it, or decoded to RGBA bytes when the
// caller asked for four-byte texels.
void uploadLevel(const DdsImage& image, const DdsUpload& u, MaterialManager::TexelStorage storage) {
    const unsigned char* data = image.data.data() + u.offset;
    if (!image.compressed) {
        glTexImage2D(u.target, u.level, GL_RGBA, u.width, u.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, data);
    } else if (storage == MaterialManager::TexelStorage::FourBytes) {
        std::vector<uint8_t> rgba(size_t(u.width) * size_t(u.height) * 4);
        decodeDxt(data, u.width, u.height, ddsDxtKind(image), rgba.data());
        glTexImage2D(u.target, u.level, GL_RGBA8, u.width, u.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    } else {
        glCompressedTexImage2DARB(u.target, u.level, image.format, u.width, u.height, 0, GLsizei(u.size), data);
    }
}

void uploadCube(GLuint name, const DdsImage& image, MaterialManager::TexelStorage storage) {
    glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    for (const DdsUpload& u : image.uploads) uploadLevel(image, u, storage);
    glDisable(GL_TEXTURE_CUBE_MAP_ARB);
}

// GLU scales and halves the image in memory of its own and says so when that
// runs out; the texture is then incomplete. Thrown as any allocation that
// fails, once the texture's name is given back.
void buildMipmaps(GLuint name, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                  const void* pixels) {
    if (gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, width, height, format, GL_UNSIGNED_BYTE, pixels) !=
        GLU_OUT_OF_MEMORY)
        return;
    MaterialManager::ForgetBinding(name);
    glDeleteTextures(1, &name);
    throw std::bad_alloc();
}

void upload2D(GLuint name, const DdsImage& image, MaterialManager::TexelStorage storage) {
    if (image.uploads.empty()) return;
    if (!image.compressed) {
        buildMipmaps(name, 4, image.width, image.height, GL_BGRA, image.data.data());
        return;
    }
    for (const DdsUpload& u : image.uploads) uploadLevel(image, u, storage);
    // A chain cut short by the file stays usable with the levels it has.
    if (image.missingLevels) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, int(image.uploads.size()) - 1);
}

}  // namespace

namespace MaterialManager {

GLuint LoadTGA(FILE* file, TexelStorage storage) {
    TgaImage image;
    if (readTga(file, image) != TgaResult::Ok) return 0;
    reportLoadProgress(0.5f);
    GLuint name = 0;
    glGenTextures(1, &name);
    BindTexture(0, name);
    TightUnpack tight;
    const GLint internalFormat = storage == TexelStorage::FourBytes ? GL_RGBA8 : image.components;
    buildMipmaps(name, internalFormat, image.width, image.height, image.format, image.pixels.data());
    return name;
}

GLuint LoadDDS(FILE* file, bool* cubeMap, TextureKind kind, const char* fileName, TexelStorage storage) {
    DdsImage image;
    DdsResult result = readDds(file, image);
    if (cubeMap) *cubeMap = image.cube;
    if (result != DdsResult::Ok) {
        Log::Print(ddsFailure(result));
        return 0;
    }
    if (image.unknownFormat) Log::Print("ERROR: Unknown format!\n");
    std::string refusal = KindMismatch(fileName, image.cube, kind);
    if (!refusal.empty()) {
        Log::Print(refusal);
        return 0;
    }
    if (image.missingLevels && !image.cube) Log::Print("ERROR: DDS file too short for its mip levels\n");

    reportLoadProgress(0.5f);
    GLuint name = 0;
    glGenTextures(1, &name);
    if (image.cube) {
        uploadCube(name, image, storage);
    } else {
        BindTexture(0, name);
        upload2D(name, image, storage);
    }
    return name;
}

GLuint LoadDDS(FILE* file) { return LoadDDS(file, nullptr); }

}  // namespace MaterialManager
