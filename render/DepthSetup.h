#pragma once
// The scene's depth buffer and which way its depth runs.
//
// A window from GLX offers a 24-bit fixed-point depth buffer at most, and a
// standard projection spends its steps by 1 / distance: with the eye 1.7 m
// over a beach (a near plane of centimetres) two surfaces a hundred metres
// apart a few kilometres out share one step, and water and shore flicker as
// the eye moves. Reversed depth (the near plane at 1, the far plane at 0,
// through glClipControl's zero-to-one range) into a 32-bit float buffer
// gives every distance the float's relative precision instead, so the scene
// is drawn into a framebuffer object with such a buffer and its colour
// copied into the window before the overlays. A driver without clip
// control, float depth or framebuffer objects keeps the standard set-up in
// the window's own buffers.
#include "render/GL.h"

namespace DepthSetup {

enum class Mode { Standard, Reversed };

// Picks the set-up for a window of this size: Reversed when it is wanted
// and the driver can give it, Standard otherwise (also when the framebuffer
// cannot be made); sets the clear value and the depth test
// to match. Needs a current context with GLEW initialised. Calling it again
// replaces the earlier set-up.
Mode Init(int width, int height, bool wantReversed);
// Why reversed depth was wanted but not given ("" when it was given or not
// wanted): start-up prints it, after its own steps.
const char* FallbackReason();
// Back to Standard, the framebuffer released; the window's buffers are bound.
void Shutdown();

Mode Current();
inline bool Reversed() { return Current() == Mode::Reversed; }

// The depth test that lets nearer fragments through (GL_LESS, or GL_GREATER
// with reversed depth), and the one that also lets equal ones through.
GLenum NearerFunc();
GLenum NearerOrEqualFunc();
// The depth of the far plane: the cleared value (1, or 0 reversed).
float FarDepth();
// The sign of glPolygonOffset that pushes a surface away from the eye.
float AwaySign();

// Binds the scene's framebuffer (the window's own with Standard) for the
// frame's 3D pass.
void BeginScene();
// Copies the scene's colour into the window's back buffer and binds the
// window's framebuffer, where the overlays, screenshots and readbacks then
// work as they always did. With Standard only nothing is copied.
void PresentScene();

}  // namespace DepthSetup
