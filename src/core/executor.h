// A process-wide task executor for pipeline runs: a small pool of workers
// sized to the machine with an unbounded FIFO queue, plus a timer queue for
// delayed tasks (one timer thread, not one sleeping thread per task).
// Every posted task runs exactly once; none is dropped. Thread-safe.
#ifndef TALLYBOX_CORE_EXECUTOR_H_
#define TALLYBOX_CORE_EXECUTOR_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace tallybox::core {

class Executor {
 public:
  using Task = std::function<void()>;

  // Starts `workers` threads (at least one) and the timer thread.
  explicit Executor(size_t workers);
  // Runs every task already queued or due, then joins the threads.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Queues `task` to run on a worker as soon as one is free.
  void post(Task task);

  // Queues `task` to run on a worker once `delay` has passed.
  void postAfter(std::chrono::milliseconds delay, Task task);

  // How many posted tasks wait for a free worker (delayed ones not counted
  // before they are due). A snapshot: it may change as soon as it is read.
  size_t waitingCount();

  // Blocks until nothing is queued, scheduled or running. For tests.
  void waitIdle();

  size_t workerCount() const { return workers_.size(); }

 private:
  struct Timed {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    Task task;
    bool operator>(const Timed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  void workerLoop();
  void timerLoop();

  std::mutex m_;
  std::condition_variable workCv_;
  std::condition_variable timerCv_;
  std::condition_variable idleCv_;
  std::queue<Task> ready_;
  std::priority_queue<Timed, std::vector<Timed>, std::greater<Timed>> timed_;
  uint64_t seq_ = 0;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread timer_;
};

// The executor that intake hands pipeline runs to; created on first use with
// a worker count fitted to the machine, and never destroyed.
Executor& pipelineExecutor();

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_EXECUTOR_H_
