#pragma once
// Memory for a large array that is written once from start to end, such as
// a heightmap read from its file: a mapping of its own, taken straight from
// the system and given back whole when the array goes, never left in the
// heap. No huge pages are asked for: on a virtual machine that reports free
// memory to its host they are the pages the host has taken back, slower to
// write the first time than small ones (see base/HeapRoom.cpp); the file is
// read on every build thread, which spreads the faults.
#include <cstddef>

// `bytes` of zeroed memory, or null when the system has no room for them.
// Blocks under 4 MB come from the heap (new), larger ones are mapped.
void* allocateLargeBlock(size_t bytes);
// Gives back a block from allocateLargeBlock; null is ignored.
void releaseLargeBlock(void* block);
