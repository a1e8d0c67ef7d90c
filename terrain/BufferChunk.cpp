#include "terrain/BufferChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/Log.h"

namespace {

// The chunk whose buffer object is bound on each kind's target, or none.
BufferChunk* boundChunks[2] = {nullptr, nullptr};

void clearGLErrors() {
    // Several error flags may be pending; a bounded loop drains them without
    // spinning forever on a lost context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// A driver without the buffer-object entry points (GLEW not initialised, or
// the extension missing) gets system memory, as a refused allocation would.
bool bufferObjectsAvailable() {
    return glGenBuffersARB && glBindBufferARB && glBufferDataARB && glDeleteBuffersARB && glMapBufferARB &&
           glUnmapBufferARB;
}

}  // namespace

bool BufferChunk::WillUseBufferObjects(bool wanted) { return wanted && bufferObjectsAvailable(); }

BufferChunk::BufferChunk(int k, size_t sizeInBytes, bool tryBufferObject)
    : target(static_cast<GLenum>(GL_ARRAY_BUFFER_ARB + k)), kind(k) {
    isVBO = tryBufferObject;
    if (isVBO) {
        bool created = false;
        if (bufferObjectsAvailable()) {
            clearGLErrors();
            glGenBuffersARB(1, &id);
            Bind();
            glBufferDataARB(target, static_cast<GLsizeiptrARB>(sizeInBytes), nullptr, GL_STATIC_DRAW_ARB);
            created = glGetError() == GL_NO_ERROR;
        }
        if (!created) {
            Log::Print("ERROR: Could not create Vertex Buffer in system memory! Falling back to Vertex Array.\n");
            if (id != 0) {
                glDeleteBuffersARB(1, &id);
                id = 0;
            }
            isVBO = false;
            // Deleting a bound buffer unbinds it in GL too.
            if (boundChunks[kind] == this) boundChunks[kind] = nullptr;
        }
    }
    if (!isVBO) {
        memory = new (std::nothrow) unsigned char[sizeInBytes];
        if (!memory) Log::Print("ERROR: Could not create Vertex Array! Out of memory.\n");
    }
}

BufferChunk::~BufferChunk() {
    if (id != 0) glDeleteBuffersARB(1, &id);
    delete[] memory;
    if (boundChunks[kind] == this) boundChunks[kind] = nullptr;
}

void BufferChunk::Bind() {
    if (isVBO) {
        if (boundChunks[kind] != this) {
            boundChunks[kind] = this;
            glBindBufferARB(target, id);
        }
    } else if (boundChunks[kind] != nullptr) {
        // Client-memory pointers are only taken as such with buffer 0 bound.
        glBindBufferARB(target, 0);
        boundChunks[kind] = nullptr;
    }
}

void* BufferChunk::Map() {
    Bind();
    if (isVBO) return glMapBufferARB(target, GL_WRITE_ONLY_ARB);
    return memory;
}

void BufferChunk::Unmap() {
    if (!isVBO) return;
    Bind();
    glUnmapBufferARB(target);
}

const void* BufferChunk::Offset(size_t bytes) {
    Bind();
    if (isVBO) return reinterpret_cast<const void*>(bytes);
    return memory + bytes;
}

void BufferChunk::UnbindAll() {
    for (int k = 0; k < 2; ++k) {
        if (glBindBufferARB) glBindBufferARB(static_cast<GLenum>(GL_ARRAY_BUFFER_ARB + k), 0);
        boundChunks[k] = nullptr;
    }
}

BufferChunk* BufferChunk::bound(int k) { return (k == 0 || k == 1) ? boundChunks[k] : nullptr; }
