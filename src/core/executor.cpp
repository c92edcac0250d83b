#include "core/executor.h"

#include <algorithm>

#include "core/no_destructor.h"

namespace tallybox::core {

Executor::Executor(size_t workers) {
  workers = std::max<size_t>(workers, 1);
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
  timer_ = std::thread([this] { timerLoop(); });
}

Executor::~Executor() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stopping_ = true;
  }
  timerCv_.notify_all();
  timer_.join();  // the timer thread hands every scheduled task to the workers first
  workCv_.notify_all();
  for (auto& w : workers_) w.join();
}

void Executor::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(m_);
    ready_.push(std::move(task));
  }
  workCv_.notify_one();
}

void Executor::postAfter(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard<std::mutex> lock(m_);
    timed_.push(Timed{std::chrono::steady_clock::now() + delay, seq_++, std::move(task)});
  }
  timerCv_.notify_one();
}

size_t Executor::waitingCount() {
  std::lock_guard<std::mutex> lock(m_);
  return ready_.size();
}

void Executor::waitIdle() {
  std::unique_lock<std::mutex> lock(m_);
  idleCv_.wait(lock, [this] { return ready_.empty() && timed_.empty() && busy_ == 0; });
}

void Executor::workerLoop() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    // While stopping, scheduled tasks still reach ready_ through the timer.
    workCv_.wait(lock, [this] { return !ready_.empty() || (stopping_ && timed_.empty()); });
    if (ready_.empty()) return;
    Task task = std::move(ready_.front());
    ready_.pop();
    ++busy_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task's failure ends that task only; the pipeline catches its own.
    }
    lock.lock();
    --busy_;
    if (ready_.empty() && timed_.empty() && busy_ == 0) idleCv_.notify_all();
  }
}

void Executor::timerLoop() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    if (timed_.empty()) {
      if (stopping_) return;
      timerCv_.wait(lock);
      continue;
    }
    const auto due = timed_.top().due;
    if (!stopping_ && std::chrono::steady_clock::now() < due) {
      timerCv_.wait_until(lock, due);
      continue;
    }
    // const_cast: priority_queue offers no way to move the top out.
    Task task = std::move(const_cast<Timed&>(timed_.top()).task);
    timed_.pop();
    ready_.push(std::move(task));
    workCv_.notify_one();
    if (stopping_ && timed_.empty()) workCv_.notify_all();
  }
}

Executor& pipelineExecutor() {
  // Pipeline runs mix PDF parsing (CPU) with file moves and ledger saves (I/O),
  // so a few more workers than cores keep both busy.
  // Never torn down: the executor outlives every task, and joining workers
  // at exit could stall the exit.
  static NoDestructor<Executor> executor(
      std::clamp<size_t>(std::max(1u, std::thread::hardware_concurrency()) * 2, 4, 16));
  return *executor;
}

}  // namespace tallybox::core
