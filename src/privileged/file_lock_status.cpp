/*
 * Reports, for each protected file, whether it exists, is tracked in the helper's record and is
 * locked on disk. get_managed_file_lock_status loads the configuration and resolves targets only
 * when the lock is enabled. It holds a state reader across the whole loop, builds each item with
 * managed_file_lock_item and counts the tracked and enforced ones. Nothing on disk is changed.
 */
#include "privileged/file_lock_status.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "platform/file_flags.h"
#include "store/config_document.h"
#include "store/file_lock.h"
#include "store/file_lock_state.h"
#include "store/file_write.h"
#include "store/paths.h"

namespace privileged {

using store::FileLockStateReader;
using store::FileLockTarget;
using store::load_config_with_manager_settings;
using store::os_error_text;
using store::path_to_display;
using store::read_file_lock_settings;
using store::read_file_lock_state;
using store::resolve_file_lock_targets;

Result<nlohmann::ordered_json> managed_file_lock_item(const FileLockTarget& target, bool tracked) {
  bool exists = false;
  bool enforced = false;
  std::string detail = "文件不存在";
  struct stat st {};
  // stat follows links, and any failure, not only a missing file, leaves the item as not existing
  // with the default detail.
  if (::stat(target.path.c_str(), &st) == 0) {
    exists = true;
    bool immutable = false;
    if (auto ec = platform::read_immutable_attribute(target.path, immutable)) {
      return fail(fmt::format("读取文件元数据失败 ({}): {}", path_to_display(target.path),
                              os_error_text(ec)));
    }
    // Keeps the permission bits together with set-id and sticky, dropping the file type.
    const unsigned mode = st.st_mode & 07777;
    // All three must hold: root with 0444 and immutable is enforced, while root with 0644 is not,
    // since 0644 & 0222 is 0200.
    enforced = st.st_uid == 0 && (mode & 0222) == 0 && immutable;
    detail = fmt::format("owner_uid={}, mode={:o}, uchg={}", st.st_uid, mode, immutable);
  }
  return nlohmann::ordered_json{{"path", path_to_display(target.path)},
                                {"exists", exists},
                                {"tracked", tracked},
                                {"enforced", enforced},
                                {"mechanism", "privileged-helper"},
                                {"detail", std::move(detail)}};
}

Result<nlohmann::ordered_json> get_managed_file_lock_status() {
  const nlohmann::json view = TRY(load_config_with_manager_settings());
  const bool enabled = read_file_lock_settings(view).enabled;
  std::vector<FileLockTarget> targets;
  // When the lock is disabled there are no targets, so the report has empty items and zero counts
  // and still succeeds.
  if (enabled) {
    targets = TRY(resolve_file_lock_targets(view));
  }

  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::size_t tracked_count = 0;
  std::size_t enforced_count = 0;
  {
    // Scoped to this block so the reader's lock spans every item and is released before the result
    // is built.
    const FileLockStateReader state;
    if (!targets.empty()) {
      // The helper's record must be readable whenever there is something to report on.
      TRY(read_file_lock_state());
    }
    for (const auto& target : targets) {
      auto item = TRY(managed_file_lock_item(target, state.recorded(target.key)));
      // Counted from the finished item, so the totals always agree with the items listed.
      tracked_count += item["tracked"].get<bool>() ? 1 : 0;
      enforced_count += item["enforced"].get<bool>() ? 1 : 0;
      items.push_back(std::move(item));
    }
  }
  return nlohmann::ordered_json{{"enabled", enabled},
                                {"uses_privileged_helper", true},
                                {"tracked_count", tracked_count},
                                {"enforced_count", enforced_count},
                                {"items", std::move(items)}};
}

}  // namespace privileged
