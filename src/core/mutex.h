// A mutex the compiler can reason about: core::Mutex is std::mutex marked as
// a capability, so fields declared GUARDED_BY(mu) and functions declared
// REQUIRES(mu) are checked by Clang's -Wthread-safety at every use.
// MutexLock holds one for a scope; CondVar waits on one.
#ifndef TALLYBOX_CORE_MUTEX_H_
#define TALLYBOX_CORE_MUTEX_H_

#include <condition_variable>
#include <mutex>

#include "core/thread_annotations.h"

namespace tallybox::core {

// Not reentrant. Also meets BasicLockable, for the standard lock types.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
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

// A condition variable for core::Mutex. wait() releases `mu` while it
// sleeps and holds it again when it returns; wakeups may be spurious, so
// callers wait in a loop on their condition.
class CondVar {
 public:
  void wait(Mutex& mu) REQUIRES(mu) {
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
