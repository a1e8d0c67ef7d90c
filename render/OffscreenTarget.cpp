/*
 * Draws a picture into a framebuffer without a window and copies its colour back to memory. Create
 * must succeed before Bind; after drawing, StartRead queues a copy into one of two pixel buffers
 * and FinishRead with the same slot fetches it. Every call that touches GL needs the context
 * current. Width and height stay 0 unless Create succeeded, and both the viewport and the read
 * size follow from them.
 */
#include "render/OffscreenTarget.h"

#include <algorithm>
#include <cstring>

#include "render/DepthSetup.h"

namespace {

// GL may hold several error flags and glGetError clears one per call, hence the loop. Create runs
// it first so that its own check sees no older error.
void clearErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// A failed allocation still returns a name; Create notices it through its single glGetError at the
// end.
GLuint renderbuffer(GLenum format, int width, int height) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return name;
}

}  // namespace

OffscreenTarget::~OffscreenTarget() { Release(); }

// Both limits apply: renderbuffers up to 16384 with a viewport limit of 8192 x 8192 give 8192 x
// 8192.
void OffscreenTarget::MaxSize(int& width, int& height) {
    GLint renderbufferSize = 0, viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    width = std::min<int>(renderbufferSize, viewport[0]);
    height = std::min<int>(renderbufferSize, viewport[1]);
}

// For 1920 x 1080 this gives 66,355,200 bytes. The cast comes first so the product is taken in
// double and cannot overflow int.
double OffscreenTarget::DriverBytes(int width, int height) {
    // Colour RGBA8 and depth of 4 bytes a pixel (32-bit float, or 24 bits
    // with 8 of padding) and two pixel buffers of RGBA are 16 bytes a pixel;
    // llvmpipe holds about as much again beside them. Measured: the viewer's
    // peak resident set over a film of the same flight grew by 299 to 306
    // MiB from 320 x 240 to 1920 x 1080 (N43E007 at 2048, twice each); less
    // the encoder's measured growth and the queued frames that leaves about
    // 30 bytes a pixel.
    return static_cast<double>(width) * height * 32;
}

bool OffscreenTarget::Create(int width, int height, std::string& error) {
    Release();
    if (!GLEW_ARB_framebuffer_object || !GLEW_ARB_pixel_buffer_object) {
        error = "the driver lacks framebuffer objects or pixel buffers";
        return false;
    }
    int most[2];
    MaxSize(most[0], most[1]);
    if (width <= 0 || height <= 0 || width > most[0] || height > most[1]) {
        error = "the driver draws at most " + std::to_string(most[0]) + " x " + std::to_string(most[1]) + " pixels";
        return false;
    }
    clearErrors();
    colour_ = renderbuffer(GL_RGBA8, width, height);
    depth_ = renderbuffer(DepthSetup::Reversed() ? GL_DEPTH_COMPONENT32F : GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // FrameBytes() would still give 0 here, as width_ and height_ are set only on success.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    glGenBuffers(2, pixels_);
    for (GLuint buffer : pixels_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const GLenum problem = glGetError();
    if (!complete || problem != GL_NO_ERROR) {
        error = problem == GL_OUT_OF_MEMORY ? "the driver is out of memory" : "the driver could not make the framebuffer";
        Release();
        clearErrors();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void OffscreenTarget::Release() {
    // Names of 0 are skipped, so releasing a target that was never created, or releasing twice,
    // makes no GL call.
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    if (pixels_[0] || pixels_[1]) glDeleteBuffers(2, pixels_);
    framebuffer_ = colour_ = depth_ = 0;
    pixels_[0] = pixels_[1] = 0;
    width_ = height_ = 0;
}

void OffscreenTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, width_, height_);
}

void OffscreenTarget::StartRead(int slot) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The low bit picks the buffer, so a running frame number works as slot: frame 7 uses buffer
    // 1.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pixels_[slot & 1]);
    // With a pack buffer bound, the null pointer means offset 0 in it.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

bool OffscreenTarget::FinishRead(int slot, unsigned char* out) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pixels_[slot & 1]);
    // Mapping waits until the queued read has finished.
    const void* mapped = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY);
    bool ok = mapped != nullptr;
    if (ok) std::memcpy(out, mapped, FrameBytes());
    if (mapped) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return ok;
}
