// The C heap's hold on memory the program has freed. glibc gives threads
// arenas of their own (up to eight per core) and keeps what is freed in
// them for reuse, and it raises the size above which blocks are mapped
// straight from the system each time such a block is freed; with an HTTP
// pool of many workers and documents of megabytes, resident memory would
// climb with every worker that ever served one and never come down.
#ifndef TALLYBOX_PLATFORM_HEAP_H_
#define TALLYBOX_PLATFORM_HEAP_H_

namespace tallybox::platform {

// Bounds the heap's arenas and keeps large blocks mapped straight from the
// system, so freeing one gives it back at once. Call once at start-up,
// before any other thread exists. Where the heap needs no such bounds
// (Windows), does nothing.
void tuneHeap();

// Gives the pages of freed heap memory back to the system, after a large
// piece of work let go of much of it. Walks the whole heap: for rare
// events, never per request. Takes no lock of the program's.
void releaseFreeHeap();

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_HEAP_H_
