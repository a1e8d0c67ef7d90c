#pragma once
// Memory for a large array that is written once from start to end, such as
// a heightmap read from its file: taken straight from the system with
// transparent huge pages asked for, so that the first write pays one page
// fault per 2 MB rather than one per 4 KB. On the 2-core virtual machine a
// 4 KB fault costs about 10 us: the 134 MB of an 8192 map's heights were
// 33 000 faults, most of the time reading the file took.
#include <cstddef>

// `bytes` of zeroed memory, or null when the system has no room for them.
// Blocks under 4 MB come from the heap (new), larger ones are mapped.
void* allocateLargeBlock(size_t bytes);
// Gives back a block from allocateLargeBlock; null is ignored.
void releaseLargeBlock(void* block);
