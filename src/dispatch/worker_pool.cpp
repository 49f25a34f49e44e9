/*
 * Runs posted tasks on detached threads that share one queue under m_mutex. post spawns a worker
 * when fewer workers are idle than tasks are queued and max_workers allows, and otherwise wakes
 * one, so workers start only on demand. Workers above core_workers end after idle_timeout without
 * work.
 */
#include "dispatch/worker_pool.h"

#include <algorithm>
#include <thread>

#include "base/log.h"

namespace dispatch {

WorkerPool::WorkerPool(Options options) : m_options(options) {
  // Options {0, 0} become {1, 1}: at least one core worker, and a cap no lower than the core
  // count.
  m_options.core_workers = std::max<std::size_t>(1, m_options.core_workers);
  m_options.max_workers = std::max(m_options.max_workers, m_options.core_workers);
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  // Workers end only on an empty queue, so every queued task runs before this returns.
  m_ended.wait(lock, [this] { return m_workers == 0; });
}

void WorkerPool::post(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  if (m_idle < m_queue.size() && m_workers < m_options.max_workers) {
    spawn_worker();
  } else {
    m_wake.notify_one();
  }
}

std::size_t WorkerPool::worker_count() const {
  std::lock_guard lock(m_mutex);
  return m_workers;
}

void WorkerPool::spawn_worker() {
  try {
    std::thread([this] { run_worker(); }).detach();
    // Counted only once the thread exists; the thread then blocks on m_mutex until post releases
    // it.
    ++m_workers;
  } catch (const std::system_error& e) {
    // The queued task waits for a busy worker instead.
    logs::get(logs::kDispatch)->error("无法创建工作线程: {}", e.what());
  }
}

void WorkerPool::run_worker() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_queue.empty()) {
      if (m_stopping) {
        break;
      }
      ++m_idle;
      bool woke = m_wake.wait_for(lock, m_options.idle_timeout,
                                  [this] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      // A timeout ends the worker only while the count exceeds core_workers, so core workers stay.
      if (!woke && m_workers > m_options.core_workers) {
        break;  // an extra worker with nothing to do
      }
      continue;
    }
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();  // tasks catch their own exceptions
    lock.lock();
  }
  --m_workers;
  m_ended.notify_all();
}

WorkerPool& shared_pool() {
  // Never destroyed: tasks still running at exit are dropped, as the OS ends the process.
  static WorkerPool* pool = new WorkerPool(WorkerPool::Options{
      .core_workers = std::max(4u, std::thread::hardware_concurrency()),
      .max_workers = 256,
      .idle_timeout = std::chrono::seconds(30),
  });
  return *pool;
}

}  // namespace dispatch
