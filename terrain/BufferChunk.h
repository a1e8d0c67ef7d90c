#pragma once
// A block of vertex or index data, in a GL buffer object when the caller asks
// for one and the driver accepts it, else in system memory.
#include <cstddef>

#include "base/HeapRoom.h"
#include "render/GL.h"

class BufferChunk {
public:
    GLuint id = 0;
    unsigned char* memory = nullptr;
    GLenum target = 0;
    int kind = 0;  // 0 vertex data, 1 index data
    bool isVBO = false;

    BufferChunk(int kind, size_t sizeInBytes, bool tryBufferObject);
    ~BufferChunk();
    BufferChunk(const BufferChunk&) = delete;
    BufferChunk& operator=(const BufferChunk&) = delete;

    void Bind();
    void* Map();
    void Unmap();
    // The pointer to hand GL for data at `bytes`: the offset itself for a
    // buffer object, memory + bytes otherwise. Binds the chunk first.
    const void* Offset(size_t bytes);
    // True when the chunk has storage (a buffer object or memory).
    bool HasStorage() const { return isVBO || memory != nullptr; }

    // True when a chunk created now would be tried as a buffer object: they
    // are `wanted` and the driver has the entry points.
    static bool WillUseBufferObjects(bool wanted);

    // Binds buffer 0 on both targets and forgets the bound chunks.
    static void UnbindAll();
    static BufferChunk* bound(int kind);
};

// The heap is shaped for the driver's buffer objects by base/HeapRoom.h
// (reserveBufferRoom, endBufferRoom, returnFreedBufferRoom).
