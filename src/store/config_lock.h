#pragma once
// CONFIG_WRITE_LOCK: the process-wide lock around every read-modify-write of openclaw.json
// and manager-settings.json. It guards no data; holding it orders the writers.

namespace store {

/// Holds CONFIG_WRITE_LOCK while it lives. A thread that already holds the lock (an outer
/// guard further up its stack) takes nothing more, so writers may call helpers that lock.
class ConfigWriteLock {
 public:
  ConfigWriteLock();
  ~ConfigWriteLock();
  ConfigWriteLock(const ConfigWriteLock&) = delete;
  ConfigWriteLock& operator=(const ConfigWriteLock&) = delete;
};

/// True when the calling thread holds CONFIG_WRITE_LOCK.
bool config_write_lock_held();

}  // namespace store
