#pragma once
// An unbounded channel between threads: any number of senders, one receiver that
// can wait with or without a time limit. Closing it lets the receiver drain what was
// sent, then tells it the channel is closed.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

template <class T>
class Channel {
 public:
  enum class Wait { value, timeout, closed };

  /// Queues a value; false (and the value dropped) once the channel is closed.
  bool send(T value) {
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) {
        return false;
      }
      m_queue.push_back(std::move(value));
    }
    m_ready.notify_one();
    return true;
  }

  void close() {
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
    }
    m_ready.notify_all();
  }

  /// Waits up to `limit` (without end when none) for the next value and moves it into `out`.
  Wait receive_for(std::optional<std::chrono::steady_clock::duration> limit, T& out) {
    std::unique_lock lock(m_mutex);
    const auto arrived = [&] { return !m_queue.empty() || m_closed; };
    if (!limit) {
      m_ready.wait(lock, arrived);
    } else if (!m_ready.wait_for(lock, *limit, arrived)) {
      return Wait::timeout;
    }
    if (m_queue.empty()) {
      return Wait::closed;
    }
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return Wait::value;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<T> m_queue;
  bool m_closed = false;
};
