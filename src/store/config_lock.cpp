#include "store/config_lock.h"

#include <mutex>

namespace store {
namespace {

// A plain mutex plus a per-thread depth rather than std::recursive_mutex, so a reader can
// ask whether its own thread already holds the lock.
std::mutex g_config_write_mutex;
thread_local int t_config_write_depth = 0;

}  // namespace

ConfigWriteLock::ConfigWriteLock() {
  if (t_config_write_depth == 0) {
    g_config_write_mutex.lock();
  }
  ++t_config_write_depth;
}

ConfigWriteLock::~ConfigWriteLock() {
  if (--t_config_write_depth == 0) {
    g_config_write_mutex.unlock();
  }
}

bool config_write_lock_held() {
  return t_config_write_depth > 0;
}

}  // namespace store
