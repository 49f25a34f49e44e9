#pragma once
// The shared runtime that runs command tasks.
//
// It keeps one worker per core ready and grows past that when every worker is
// busy, because a command body may block for up to a minute on a child process
// and a slow call must never hold back an unrelated one. Workers beyond the core
// count end after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace dispatch {

class WorkerPool {
 public:
  struct Options {
    std::size_t core_workers;
    std::size_t max_workers;
    std::chrono::milliseconds idle_timeout;
  };

  explicit WorkerPool(Options options);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Detached design: the process-wide pool is never destroyed; a local pool
  /// (tests) waits for its queue to drain and its workers to end.
  ~WorkerPool();

  /// Queues `task`; starts a new worker when none is idle and the cap allows.
  void post(std::function<void()> task);

  std::size_t worker_count() const;

 private:
  void spawn_worker();  // caller holds m_mutex
  void run_worker();

  Options m_options;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_ended;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_workers = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

/// The process-wide pool, created on first use.
WorkerPool& shared_pool();

}  // namespace dispatch
