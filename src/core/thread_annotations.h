// Clang's thread-safety annotations: lock contracts the compiler checks
// (-Wthread-safety) instead of comments it cannot read. Other compilers see
// empty macros. The one header of the project that defines macros of this
// kind; use them through core::Mutex (core/mutex.h).
#ifndef TALLYBOX_CORE_THREAD_ANNOTATIONS_H_
#define TALLYBOX_CORE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define TALLYBOX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TALLYBOX_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex").
#define CAPABILITY(x) TALLYBOX_THREAD_ANNOTATION(capability(x))
// An RAII type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY TALLYBOX_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only with the lock held.
#define GUARDED_BY(x) TALLYBOX_THREAD_ANNOTATION(guarded_by(x))
// A pointer whose target is read or written only with the lock held.
#define PT_GUARDED_BY(x) TALLYBOX_THREAD_ANNOTATION(pt_guarded_by(x))
// A function the caller must call with the lock held.
#define REQUIRES(...) TALLYBOX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function the caller must call without the lock (it takes the lock).
#define EXCLUDES(...) TALLYBOX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function the caller must call with the lock held, at least for reading.
#define REQUIRES_SHARED(...) TALLYBOX_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// A function that takes, or gives back, the lock.
#define ACQUIRE(...) TALLYBOX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TALLYBOX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The same for a hold that only reads what the lock guards.
#define ACQUIRE_SHARED(...) TALLYBOX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TALLYBOX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// A function the analysis cannot follow; say why wherever it is used.
#define NO_THREAD_SAFETY_ANALYSIS TALLYBOX_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // TALLYBOX_CORE_THREAD_ANNOTATIONS_H_
