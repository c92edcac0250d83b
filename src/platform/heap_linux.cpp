#include "platform/heap.h"

#include <malloc.h>

namespace tallybox::platform {

#if defined(__GLIBC__)

namespace {

// Two arenas: the workers seldom allocate at once, and each arena more is
// another pool of freed memory held back from the system.
constexpr int kArenas = 2;
// Blocks from this size up are mapped straight from the system, and their
// pages go back when they are freed. glibc starts at 128 KB and, left
// alone, raises it to 32 MB as large blocks are freed, after which every
// block below that (status documents of megabytes) stays in an arena.
// Fixed at 1 MB: the buffers of one invoice's reading (some hundreds of
// KB) are reused from the arenas instead of being mapped, faulted in and
// unmapped for each invoice.
constexpr int kMapThresholdBytes = 1024 * 1024;
// Free memory at the top of an arena is given back from this much on (a
// fixed map threshold leaves glibc's 128 KB, which gave back and took
// again the same pages for every invoice).
constexpr int kTrimThresholdBytes = 1024 * 1024;

}  // namespace

void tuneHeap() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

// Under a sanitizer the program's blocks come from the sanitizer's own
// allocator, and glibc's heap may never have been set up: malloc_trim would
// set it up there, and two threads doing so at once crash inside glibc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLYBOX_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALLYBOX_SANITIZER_HEAP 1
#endif
#endif

void releaseFreeHeap() {
#if !defined(TALLYBOX_SANITIZER_HEAP)
  malloc_trim(0);
#endif
}

#else

// Another C library: its own policy stands.
void tuneHeap() {}
void releaseFreeHeap() {}

#endif

}  // namespace tallybox::platform
