#pragma once
// A block of vertex or index data, in a GL buffer object when the caller asks
// for one and the driver accepts it, else in system memory.
#include <cstddef>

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

// The driver keeps buffer objects in memory of its own and zeroes each one
// it creates. llvmpipe takes it from malloc: a height chunk of an 8192 map
// (1 MB) is then a mapping of its own, whose 4 KB pages fault one by one as
// the driver zeroes them, 67 000 faults for the map's 277 MB and most of the
// height chunks' time on a virtual machine. Before a build creates its
// chunks, reserveBufferRoom grows the heap once by `bytes`, with transparent
// huge pages asked for (one fault per 2 MB), and has malloc serve blocks of
// chunk size from it; endBufferRoom puts malloc's settings back. Only
// advice: with another allocator (a sanitizer's) nothing changes but time.
void reserveBufferRoom(size_t bytes);
void endBufferRoom();
// Hands back to the system the heap memory freed buffer objects leave, as
// their own mappings were handed back before.
void returnFreedBufferRoom();
