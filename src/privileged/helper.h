#pragma once
// The privileged helper mode: the manager's own executable, run as root through pkexec, locks
// or unlocks the files of one request and keeps the lock state file. It trusts nothing that the
// requesting user's processes can change: the caller's identity comes from the elevation, and
// every file is opened without following links and then acted on through its descriptor.

#include <string>

#include "base/result.h"

namespace privileged {

/// Runs the request at `request_path` (as received; empty when none was given): reads and checks
/// it, locks (root:root, 0444, immutable) or unlocks each listed file in order, writes its own
/// record (lock_record.h), keyed by each file's canonical path and identity, and the state file
/// that mirrors it, then the response. Only files inside the caller's state folder are acted on
/// (an unlock also takes a file elsewhere that the record names at that path); a file named
/// twice is handled once. A file the record does not name is neither handed over by an unlock
/// nor taken by a lock unless it is the caller's own and not immutable. Files with more than
/// one hard link or of another user are refused. Nothing, or the first failure's text; a
/// request that cannot be read, parsed or trusted gets no response.
Status run_privileged_file_lock_helper(const std::string& request_path);

}  // namespace privileged
