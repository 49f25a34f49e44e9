/*
 * Carries log lines from any thread to page events: send pushes onto the attached channel, and a
 * detached forwarder thread drains it into batches it emits through the given emitter. A batch
 * leaves at kLogBatchLimit lines or after kLogQuietWait without a new line. Closing the channel
 * makes the forwarder emit what it holds and return. attach swaps in a fresh channel and closes
 * the old one, whose forwarder still owns it through its shared pointer.
 */
#include "logs/log_stream.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

namespace logs {

struct LogLineStream::Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> lines;
  bool closed = false;

  void push(std::string line) {
    {
      std::lock_guard lock(mutex);
      // Lines pushed after close are dropped, since the forwarder may already have returned.
      if (closed) {
        return;
      }
      lines.push_back(std::move(line));
    }
    ready.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(mutex);
      closed = true;
    }
    ready.notify_one();
  }
};

namespace {

void emit_batch(const EventEmitter& emit, const std::string& event, std::vector<std::string>& batch) {
  if (batch.empty()) {
    return;
  }
  // A missing window or a failed emission drops the batch: the lines are in the log file.
  emit(event, JsonText(log_lines_payload(batch)));
  batch.clear();
}

void forward_lines(std::shared_ptr<LogLineStream::Channel> channel, EventEmitter emit,
                   std::string event) {
  std::vector<std::string> batch;
  std::unique_lock lock(channel->mutex);
  for (;;) {
    const auto arrived = [&] { return !channel->lines.empty() || channel->closed; };
    if (batch.empty()) {
      channel->ready.wait(lock, arrived);  // nothing to flush: an idle stream sleeps
    } else {
      // With lines pending, the wait is bounded: three lines followed by silence are emitted about
      // 180 ms later.
      channel->ready.wait_for(lock, kLogQuietWait, arrived);
    }
    if (!channel->lines.empty()) {
      batch.push_back(std::move(channel->lines.front()));
      channel->lines.pop_front();
      if (batch.size() >= kLogBatchLimit) {
        // The lock is released while emitting, so send never waits on a slow emitter.
        lock.unlock();
        emit_batch(emit, event, batch);
        lock.lock();
      }
      continue;
    }
    const bool closed = channel->closed;
    lock.unlock();
    emit_batch(emit, event, batch);
    if (closed) {
      return;
    }
    lock.lock();
  }
}

}  // namespace

nlohmann::ordered_json log_lines_payload(const std::vector<std::string>& batch) {
  nlohmann::ordered_json payload;
  if (batch.size() == 1) {
    payload["line"] = batch.front();
    payload["lines"] = nullptr;
  } else {
    payload["line"] = nullptr;
    payload["lines"] = batch;
  }
  return payload;
}

void LogLineStream::attach(EventEmitter emit) {
  auto channel = std::make_shared<Channel>();
  try {
    // The thread starts before the swap, so on failure the previous forwarder is ended too and the
    // stream is left detached.
    std::thread(forward_lines, channel, std::move(emit), m_event).detach();
  } catch (const std::system_error&) {
    detach();
    return;
  }
  std::shared_ptr<Channel> previous;
  {
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_channel, std::move(channel));
  }
  if (previous) {
    previous->close();
  }
}

void LogLineStream::detach() {
  std::shared_ptr<Channel> previous;
  {
    std::lock_guard lock(m_mutex);
    previous = std::exchange(m_channel, nullptr);
  }
  if (previous) {
    previous->close();
  }
}

void LogLineStream::send(std::string line) {
  std::lock_guard lock(m_mutex);
  if (m_channel) {
    m_channel->push(std::move(line));
  }
}

}  // namespace logs
