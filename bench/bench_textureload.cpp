// One texture load as the viewer does it (tersetbasemap, or a build's
// textures), in a fresh process with a window, for timing a large base map:
//
//   bench_textureload FILE [mipmaps 0|1] [readback 0|1|2]
//
// Prints one line: "seconds S read R upload U cpu C peak_kb K digest D":
// S the whole MaterialManager::LoadTexture, R up to the upload (the file
// read and decoded), U the upload and any mip chain, C the processor time
// of the process's threads during the load, K the growth of the peak
// resident set, D (readback 1) a hash of every texel of every level the
// texture holds (readback 2: of level 0 alone), read back with glGetTexImage
// (equal digests: the same texture).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/Window.h"
#include "render/GL.h"
#include "render/MaterialManager.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point uploadStart;

void onProgress(float fraction) {
  if (fraction >= 0.5f)
    uploadStart = Clock::now();
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double statusKilobytes(const char *key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0)
      return std::atof(line.c_str() + std::strlen(key));
  return 0;
}

uint64_t digestLevels(GLuint texture, int levels) {
  uint64_t value = 1469598103934665603ull;
  MaterialManager::BindTexture(0, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int level = 0; level < levels; ++level) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    if (w == 0 || h == 0)
      break;
    std::vector<unsigned char> texels(size_t(w) * size_t(h) * 4);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE,
                  texels.data());
    for (unsigned char b : texels)
      value = (value ^ b) * 1099511628211ull;
    value = (value ^ uint64_t(w)) * 1099511628211ull;
  }
  return value;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [mipmaps 0|1] [readback 0|1|2]\n",
                 argv[0]);
    return 2;
  }
  const bool mipmaps = argc > 2 && std::atoi(argv[2]) != 0;
  const int readback = argc > 3 ? std::atoi(argv[3]) : 0;
  const char *display = std::getenv("DISPLAY");
  if (!display || !*display || !Window::Init() ||
      !Window::Open(640, 480, 8, 8, 8, 8, 24, 0, false)) {
    std::fprintf(stderr, "no display\n");
    return 2;
  }
  glewExperimental = GL_TRUE;
  if (glewInit() != GLEW_OK)
    return 2;
  MaterialManager::Init();
  MaterialManager::SetLoadProgressHook(onProgress);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = statusKilobytes("VmRSS:");
  const double cpuBefore = cpuSeconds();
  const Clock::time_point start = Clock::now();
  uploadStart = start;
  const GLuint texture = MaterialManager::LoadTexture(
      argv[1], mipmaps, GL_CLAMP_TO_EDGE, MaterialManager::TextureKind::Flat);
  glFinish();
  const Clock::time_point end = Clock::now();
  const double cpu = cpuSeconds() - cpuBefore;
  const double peak = statusKilobytes("VmHWM:") - before;
  if (texture == 0) {
    std::fprintf(stderr, "load failed\n");
    return 3;
  }
  const uint64_t digest =
      readback ? digestLevels(texture, readback == 2 ? 1 : 1000) : 0;
  std::printf("seconds %.3f read %.3f upload %.3f cpu %.3f peak_kb %.0f digest "
              "%016llx\n",
              std::chrono::duration<double>(end - start).count(),
              std::chrono::duration<double>(uploadStart - start).count(),
              std::chrono::duration<double>(end - uploadStart).count(), cpu,
              peak, static_cast<unsigned long long>(digest));
  return 0;
}
