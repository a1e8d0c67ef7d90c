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

void Init();
GLuint LoadTexture(const char* fileName, bool mipmaps, GLint wrapMode);
void BindTexture(unsigned unit, GLuint texture);
void UnloadTexture(GLuint texture);
void UnloadAll();
GLuint LoadTGA(FILE* file);
GLuint LoadDDS(FILE* file);
// As LoadDDS; also tells whether the file was a cube map.
GLuint LoadDDS(FILE* file, bool* cubeMap);
// Drops `texture` from the per-unit bind cache (GL reverts the bindings of a
// deleted name to 0), so that a new texture reusing the name is bound again.
void ForgetBinding(GLuint texture);
// ARB program into the `programs` registry.
GLuint LoadProgram(const char* fileName);

}  // namespace MaterialManager
