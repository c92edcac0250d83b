#include "platform/heap.h"

#include <malloc.h>

namespace tallybox::platform {

#if defined(__GLIBC__)

namespace {

// Two arenas: the workers seldom allocate at once, and each arena more is
// another pool of freed memory held back from the system.
constexpr int kArenas = 2;
// glibc's own starting value, fixed: left alone it grows to 32 MB as large
// blocks are freed, and every block below it then stays in an arena.
constexpr int kMapThresholdBytes = 128 * 1024;

}  // namespace

void tuneHeap() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
}

void releaseFreeHeap() { malloc_trim(0); }

#else

// Another C library: its own policy stands.
void tuneHeap() {}
void releaseFreeHeap() {}

#endif

}  // namespace tallybox::platform
