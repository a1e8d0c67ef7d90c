/*
 * Swaps GLEW's pointer for glDrawRangeElements for a wrapper that counts each call and forwards it
 * unchanged.
 */
#include "bench/flight/DrawCounter.h"

#include "render/GL.h"

namespace {

PFNGLDRAWRANGEELEMENTSPROC realDrawRangeElements = nullptr;
long draws = 0;

void GLAPIENTRY countingDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                          const void* indices) {
    ++draws;
    realDrawRangeElements(mode, start, end, count, type, indices);
}

}  // namespace

void installDrawCounter() {
    // Needs GLEW loaded first. A second install would make the wrapper forward to itself without
    // end.
    if (realDrawRangeElements || !glDrawRangeElements) return;
    realDrawRangeElements = glDrawRangeElements;
    __glewDrawRangeElements = countingDrawRangeElements;
}

void resetDrawCount() { draws = 0; }
long drawCount() { return draws; }
