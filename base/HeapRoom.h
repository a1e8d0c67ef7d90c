#pragma once
// The heap shaped for many blocks of one size, through glibc's malloc
// settings and madvise: the only use of them, kept with the other system
// calls in base/.
#include <cstddef>

// The driver keeps buffer objects in memory of its own and zeroes each one
// it creates. llvmpipe takes it from malloc: a height chunk of an 8192 map
// (1 MB) is then a mapping of its own, whose 4 KB pages fault one by one as
// the driver zeroes them, 67 000 faults for the map's 277 MB and most of the
// height chunks' time on a virtual machine. Before a build creates its
// chunks, reserveBufferRoom grows the heap once by `bytes`, faults its pages
// in on `threads` threads, with transparent huge pages asked for when the
// system has them free (base/Pages.h), and has malloc serve blocks of chunk
// size from it; endBufferRoom puts malloc's settings back. Only advice: with
// another allocator (a sanitizer's) nothing changes but time.
void reserveBufferRoom(size_t bytes, int threads);
void endBufferRoom();
// Hands back to the system the heap memory freed buffer objects leave, as
// their own mappings were handed back before.
void returnFreedBufferRoom();

// The driver's frame scratch: llvmpipe bins every frame's triangles in
// blocks of 64 KB it mallocs on the drawing thread and frees when the frame
// is done. With glibc's default trim threshold (128 kB) the heap's top is
// handed back to the system block by block as they are freed and taken
// again in the next frame: on a 4096 map about 25 MB a frame, thousands of
// brk calls and a page fault every 4 KB, and a memory charge that swings by
// tens of megabytes within each frame, so a memory check made between
// frames sees room the next frame takes back. keepFrameScratch keeps up to
// `bytes` of freed memory at the heap's top (the build's settings come back
// to it after each build); memory a map lets go of is still handed back
// (returnFreedBufferRoom).
void keepFrameScratch(size_t bytes);
