#include "platform/watch_queue.h"

#include <algorithm>
#include <utility>

namespace tallybox::platform {

WatchQueue::WatchQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

bool WatchQueue::pushEvent(WatchEvent event) {
  WatchItem item;
  item.type = WatchItem::Type::kEvent;
  item.event = std::move(event);
  return push(std::move(item));
}

bool WatchQueue::pushError(std::string error) {
  WatchItem item;
  item.type = WatchItem::Type::kError;
  item.error = std::move(error);
  return push(std::move(item));
}

bool WatchQueue::push(WatchItem item) {
  const bool isError = item.type == WatchItem::Type::kError;
  std::unique_lock<std::mutex> lock(m_);
  changed_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
  if (closed_) return false;
  items_.push_back(std::move(item));
  const uint64_t seq = ++pushed_;
  changed_.notify_all();
  if (!isError) return true;
  // An error is handed over rather than buffered: the producer stops until
  // the consumer has seen it, so events behind it keep their order.
  changed_.wait(lock, [this, seq] { return closed_ || popped_ >= seq; });
  return !closed_;
}

bool WatchQueue::pushNotice(WatchItem item) {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) return false;
    items_.push_back(std::move(item));
    ++pushed_;
  }
  changed_.notify_all();
  return true;
}

WatchItem WatchQueue::pop() {
  std::unique_lock<std::mutex> lock(m_);
  changed_.wait(lock, [this] { return closed_ || !items_.empty(); });
  if (closed_) return WatchItem{};
  WatchItem item = std::move(items_.front());
  items_.pop_front();
  ++popped_;
  changed_.notify_all();
  return item;
}

void WatchQueue::close() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    items_.clear();
  }
  changed_.notify_all();
}

bool WatchQueue::closed() {
  std::lock_guard<std::mutex> lock(m_);
  return closed_;
}

}  // namespace tallybox::platform
