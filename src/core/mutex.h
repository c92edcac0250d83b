// A mutex the compiler can reason about: core::Mutex is std::mutex marked as
// a capability, so fields declared GUARDED_BY(mu) and functions declared
// REQUIRES(mu) are checked by Clang's -Wthread-safety at every use.
// MutexLock holds one for a scope, ReaderMutexLock for a scope that only
// reads; CondVar waits on one.
#ifndef TALLYBOX_CORE_MUTEX_H_
#define TALLYBOX_CORE_MUTEX_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/thread_annotations.h"

namespace tallybox::core {

// Not reentrant. Also meets BasicLockable, for the standard lock types.
//
// It counts the holds that may have written: each hold taken with lock()
// adds one to changeCount() as it ends, a hold taken with lockShared()
// (ReaderMutexLock) does not. What a mutex guards thus has a version that
// a writer cannot forget to move on; a reader that moved it by mistake
// would only cost a spare rebuild of whatever is kept per version.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() {
    ++changes_;
    mu_.unlock();
  }
  // A hold that only reads. It still excludes every other hold: the lock
  // underneath is one plain mutex.
  void lockShared() ACQUIRE_SHARED() { mu_.lock(); }
  void unlockShared() RELEASE_SHARED() { mu_.unlock(); }

  // How many holds taken with lock() have ended. Requires: held, either
  // way, so the count and what it versions are read as one.
  uint64_t changeCount() const REQUIRES_SHARED(this) { return changes_; }

 private:
  friend class CondVar;
  std::mutex mu_;
  uint64_t changes_ = 0;  // written only with mu_ held
};

// Holds `mu` from construction to destruction.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

// Holds `mu` from construction to destruction for reading only: Clang
// rejects a write of what `mu` guards, and a call that needs `mu` whole,
// under it. The hold leaves mu's change count as it was.
class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(Mutex& mu) ACQUIRE_SHARED(mu) : mu_(mu) { mu_.lockShared(); }
  ~ReaderMutexLock() RELEASE() { mu_.unlockShared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  Mutex& mu_;
};

// A condition variable for core::Mutex. wait() releases `mu` while it
// sleeps and holds it again when it returns; wakeups may be spurious, so
// callers wait in a loop on their condition. The release counts as the end
// of a writing hold: others see what was written before the wait.
class CondVar {
 public:
  void wait(Mutex& mu) REQUIRES(mu) {
    ++mu.changes_;
    std::unique_lock<std::mutex> lock(mu.mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // `mu` stays held, as the caller's contract says
  }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_MUTEX_H_
