// The bounded hand-over queue between a directory watcher's reader thread and
// the one consumer of its items. Platform-neutral; used by the watcher
// back-ends only. Thread-safe.
#ifndef TALLYBOX_PLATFORM_WATCH_QUEUE_H_
#define TALLYBOX_PLATFORM_WATCH_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/dir_watcher.h"

namespace tallybox::platform {

class WatchQueue {
 public:
  // `capacity` events may wait in the queue (at least one).
  explicit WatchQueue(size_t capacity);
  WatchQueue(const WatchQueue&) = delete;
  WatchQueue& operator=(const WatchQueue&) = delete;

  // Appends an event, waiting while the queue is full. Returns false, with
  // the event dropped, once the queue is closed.
  bool pushEvent(WatchEvent event);

  // Appends an error and waits until the consumer has taken it. Returns false
  // once the queue is closed.
  bool pushError(std::string error);

  // Appends an item without waiting for room: for a rare notice from a
  // caller that must not wait on the consumer. Returns false once closed.
  bool pushNotice(WatchItem item);

  // Waits for the oldest item. Returns kClosed once the queue is closed, even
  // with items left in it.
  WatchItem pop();

  // Wakes every waiter; later calls do nothing. Never blocks on a waiter.
  void close();
  bool closed();

 private:
  bool push(WatchItem item);

  const size_t capacity_;
  std::mutex m_;
  std::condition_variable changed_;
  std::deque<WatchItem> items_;
  uint64_t pushed_ = 0;
  uint64_t popped_ = 0;
  bool closed_ = false;
};

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_WATCH_QUEUE_H_
