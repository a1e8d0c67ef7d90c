// Placeholder buffer chunk: no storage yet.
#include "terrain/BufferChunk.h"

BufferChunk::BufferChunk(int k, size_t) : kind(k) {}
BufferChunk::~BufferChunk() {}
void BufferChunk::Bind() {}
void* BufferChunk::Map() { return nullptr; }
void BufferChunk::Unmap() {}
const void* BufferChunk::Offset(size_t) { return nullptr; }
void BufferChunk::UnbindAll() {}
BufferChunk* BufferChunk::bound(int) { return nullptr; }
