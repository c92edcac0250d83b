#include "platform/heap.h"

#include <malloc.h>

namespace tallybox::platform {

// The Windows heap keeps no arenas per thread and hands blocks above about
// half a megabyte to the system directly; nothing to bound.
void tuneHeap() {}

void releaseFreeHeap() { (void)_heapmin(); }

}  // namespace tallybox::platform
