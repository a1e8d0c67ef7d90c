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
// chunks, reserveBufferRoom grows the heap once by `bytes`, with transparent
// huge pages asked for (one fault per 2 MB), and has malloc serve blocks of
// chunk size from it; endBufferRoom puts malloc's settings back. Only
// advice: with another allocator (a sanitizer's) nothing changes but time.
void reserveBufferRoom(size_t bytes);
void endBufferRoom();
// Hands back to the system the heap memory freed buffer objects leave, as
// their own mappings were handed back before.
void returnFreedBufferRoom();
