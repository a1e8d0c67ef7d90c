#pragma once
// Owner of every texture and of the fragment-program registry: loads TGA and
// DDS files once per file name and binds textures through a per-unit cache.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "render/GL.h"

namespace MaterialManager {

std::map<std::string, GLuint>& textures();
std::map<std::string, GLuint>& programs();
unsigned maxTextureUnits();
// Texture last bound on each unit through BindTexture.
const std::vector<GLuint>& boundTextures();

// The kind of texture a caller can use. A cube map bound as a 2D texture (or
// the reverse) is a GL error in every frame, so callers that bind the result
// say which kind they need; Any takes whatever the file holds.
enum class TextureKind { Any, Flat, Cube };

// How the driver keeps the texels. AsStored uploads what the file holds: DXT
// blocks stay compressed, grey stays one byte. FourBytes keeps 8-bit RGBA,
// DXT blocks decoded on loading: a software rasteriser (Mesa's llvmpipe)
// decodes DXT blocks and widens grey texels on every fetch, and samples RGBA
// through a much shorter path. For textures sampled at every pixel of every
// frame; the texels read are the same.
enum class TexelStorage { AsStored, FourBytes };

void Init();
// Refuses, before anything is allocated, a file of the wrong kind, one
// larger than the driver's largest texture and one whose load would not fit
// in the memory left.
GLuint LoadTexture(const char* fileName, bool mipmaps, GLint wrapMode, TextureKind kind = TextureKind::Any,
                   TexelStorage storage = TexelStorage::AsStored);
bool IsCubeMap(GLuint texture);
// The refusal line when a file holding a cube map (or not) is not of `kind`,
// or "" when it fits.
std::string KindMismatch(const std::string& fileName, bool cube, TextureKind kind);
void BindTexture(unsigned unit, GLuint texture);
void UnloadTexture(GLuint texture);
void UnloadAll();
// `mipmaps` false uploads level 0 alone, for a texture sampled with
// GL_LINEAR (LoadTexture sets it so): complete without further levels.
// Sides that are not powers of two are scaled by GLU to powers of two as
// before, with their whole chain.
GLuint LoadTGA(FILE* file, TexelStorage storage = TexelStorage::AsStored, bool mipmaps = true);
GLuint LoadDDS(FILE* file);
// As LoadDDS; also tells whether the file was a cube map, and refuses (0,
// with a line naming `fileName`) a sound file of another kind than `kind`.
GLuint LoadDDS(FILE* file, bool* cubeMap, TextureKind kind = TextureKind::Any, const char* fileName = "DDS file",
               TexelStorage storage = TexelStorage::AsStored, bool mipmaps = true);
// Drops `texture` from the per-unit bind cache (GL reverts the bindings of a
// deleted name to 0), so that a new texture reusing the name is bound again.
void ForgetBinding(GLuint texture);
// A large texture takes seconds to load; the hook hears how far a load has
// come (0 when it starts reading, 0.5 before the upload), so the window can
// show it. Null uninstalls it.
using LoadProgressHook = void (*)(float fraction);
void SetLoadProgressHook(LoadProgressHook hook);
void reportLoadProgress(float fraction);

// ARB program into the `programs` registry.
// target 0 takes either kind; see ShaderManager::LoadProgram.
GLuint LoadProgram(const char* fileName, GLenum target = 0);

}  // namespace MaterialManager
