/*
 * Keeps one depth convention for the program and, when it is reversed, the framebuffer object that
 * goes with it. Init drops the earlier set-up, tries to build the framebuffer and then sets the GL
 * state and the recorded mode together. The query functions and the per-frame pair BeginScene and
 * PresentScene all read that mode, so drawing code follows whichever convention was granted.
 * Everything needs the GL context current.
 */
#include "render/DepthSetup.h"

namespace DepthSetup {
namespace {

// Mode is Reversed only after makeFramebuffer has succeeded, so BeginScene and PresentScene can
// bind the framebuffer without checking it.
struct State {
    Mode mode = Mode::Standard;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
    int width = 0;
    int height = 0;
    // Points at string literals only, so FallbackReason can hand it out without a copy.
    const char* fallback = "";
};

State& state() {
    static State s;
    return s;
}

bool driverOffersReversed() {
    return GLEW_ARB_clip_control && GLEW_ARB_depth_buffer_float && GLEW_ARB_framebuffer_object;
}

// Init calls this before asking what the driver offers. With no names held it must return before
// glBindFramebuffer, which GLEW leaves null on a driver without it.
void release() {
    State& s = state();
    if (s.framebuffer == 0 && s.colour == 0 && s.depth == 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s.framebuffer) glDeleteFramebuffers(1, &s.framebuffer);
    if (s.colour) glDeleteRenderbuffers(1, &s.colour);
    if (s.depth) glDeleteRenderbuffers(1, &s.depth);
    s.framebuffer = s.colour = s.depth = 0;
}

GLuint renderbuffer(GLenum format, int width, int height) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return name;
}

// The scene's own colour and float depth; false (and nothing kept) when the
// driver will not make them.
bool makeFramebuffer(int width, int height) {
    State& s = state();
    // Clears errors left by earlier calls, so the check below sees only those of this set-up, such
    // as a failed storage allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    s.colour = renderbuffer(GL_RGBA8, width, height);
    s.depth = renderbuffer(GL_DEPTH_COMPONENT32F, width, height);
    glGenFramebuffers(1, &s.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete && glGetError() == GL_NO_ERROR) {
        // The sky covers every pixel the ground leaves, but before the first
        // map there is neither: the window shows black as it always did.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        s.width = width;
        s.height = height;
        return true;
    }
    // Frees whatever part was made and binds the window's framebuffer again.
    release();
    while (glGetError() != GL_NO_ERROR) {
    }
    return false;
}

void applyConvention(Mode mode) {
    const bool reversed = mode == Mode::Reversed;
    // Zero-to-one keeps depth as projected. The default range computes 0.5 * z + 0.5, which would
    // round away the float's fine steps near 0, where reversed depth puts far surfaces.
    if (GLEW_ARB_clip_control) glClipControl(GL_LOWER_LEFT, reversed ? GL_ZERO_TO_ONE : GL_NEGATIVE_ONE_TO_ONE);
    glClearDepth(reversed ? 0.0 : 1.0);
    glDepthFunc(reversed ? GL_GREATER : GL_LESS);
    state().mode = mode;
}

}  // namespace

Mode Init(int width, int height, bool wantReversed) {
    release();
    Mode mode = Mode::Standard;
    const char* why = "";
    if (!wantReversed) {
        why = "";
    } else if (!driverOffersReversed()) {
        why = "the driver lacks clip control, float depth or framebuffer objects";
    } else if (width <= 0 || height <= 0 || !makeFramebuffer(width, height)) {
        why = "the driver could not make a float depth buffer";
    } else {
        mode = Mode::Reversed;
    }
    state().fallback = why;
    applyConvention(mode);
    return mode;
}

const char* FallbackReason() { return state().fallback; }

void Shutdown() {
    release();
    applyConvention(Mode::Standard);
}

Mode Current() { return state().mode; }

GLenum NearerFunc() { return Reversed() ? GL_GREATER : GL_LESS; }
GLenum NearerOrEqualFunc() { return Reversed() ? GL_GEQUAL : GL_LEQUAL; }
float FarDepth() { return Reversed() ? 0.0f : 1.0f; }
float AwaySign() { return Reversed() ? -1.0f : 1.0f; }

void BeginScene() {
    if (Reversed()) glBindFramebuffer(GL_FRAMEBUFFER, state().framebuffer);
}

void PresentScene() {
    if (!Reversed()) return;
    const State& s = state();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Both rectangles have the size given to Init, so pixels map one to one; another window size
    // needs a new Init.
    glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, s.width, s.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace DepthSetup
