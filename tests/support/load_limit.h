#pragma once
// Time limits of tests that wait on real processes (the app's window, the peer), stretched
// while the machine is busy: a shared or small machine runs them several times slower.

#include <chrono>

namespace testing_support {

/// How many times more work the machine has than processors: the one-minute load average over
/// the processors this process may run on, at least 1 and at most 8.
double load_stretch();

/// A time limit that grows with load_stretch(), read again at each check so a machine that
/// gets busier during a wait extends it.
class LoadLimit {
 public:
  explicit LoadLimit(int limit_ms)
      : m_start(std::chrono::steady_clock::now()), m_limit(std::chrono::milliseconds(limit_ms)) {}
  /// True once `limit_ms`, stretched by the load now, has passed since construction.
  bool passed() const {
    return std::chrono::steady_clock::now() - m_start >=
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_limit * load_stretch());
  }

 private:
  std::chrono::steady_clock::time_point m_start;
  std::chrono::duration<double, std::milli> m_limit;
};

}  // namespace testing_support
