/*
 * Deploys the embedded media scripts into a model-script folder under the state directory and
 * builds the preset list that points at them. deploy_builtin_media_scripts creates that folder and
 * writes each embedded script through write_builtin_script. It then turns each catalogue row into
 * a preset whose command is dir/provider/id.mjs. The catalogue and the embedded script list are
 * kept apart, and nothing here checks that a row's path was among the scripts written.
 */
#include "media_scripts/builtin_scripts.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "media_scripts/embedded_scripts.h"
#include "store/file_write.h"
#include "store/paths.h"

namespace media_scripts {
namespace fs = std::filesystem;

namespace {

// Mode for every written script: the owner may read, write and execute; group and others may read
// and execute.
constexpr mode_t k_script_mode = 0755;

// Views into string literals, so the catalogue can be constexpr; they are copied into std::string
// when presets are built.
struct PresetRow {
  std::string_view id;
  std::string_view label;
  std::string_view provider;
  std::string_view capability;
};

// Row order is the order of the returned presets, and each row's provider and id must name an
// embedded script's folder and file stem.
constexpr std::array<PresetRow, 12> k_catalog = {{
    {"zhipu-image-understanding", "智谱图片理解", "zhipu", "image"},
    {"zhipu-video-understanding", "智谱视频理解", "zhipu", "video"},
    {"zhipu-audio-transcription", "智谱音频转写", "zhipu", "audio"},
    {"mimo-image-understanding", "小米 MiMo 图片理解", "mimo", "image"},
    {"mimo-video-understanding", "小米 MiMo 视频理解", "mimo", "video"},
    {"mimo-audio-transcription", "小米 MiMo 音频转写", "mimo", "audio"},
    {"qwen-image-understanding", "阿里千问 图片理解", "qwen", "image"},
    {"qwen-video-understanding", "阿里千问 视频理解", "qwen", "video"},
    {"qwen-audio-transcription", "阿里千问 音频转写", "qwen", "audio"},
    {"doubao-image-understanding", "豆包 图片理解", "doubao", "image"},
    {"doubao-video-understanding", "豆包 视频理解", "doubao", "video"},
    {"doubao-audio-transcription", "豆包 音频转写", "doubao", "audio"},
}};

}  // namespace

// ordered_json keeps insertion order, so the output lists the keys in the order written here.
nlohmann::ordered_json preset_to_json(const BuiltinMediaPreset& preset) {
  return {{"id", preset.id},
          {"label", preset.label},
          {"provider", preset.provider},
          {"capability", preset.capability},
          {"command", preset.command}};
}

// If absolute() fails, the relative path is used as it is; either way lexically_normal drops "."
// and ".." segments without touching the disk, e.g. "/s/./x/model-script" becomes
// "/s/x/model-script".
fs::path builtin_script_dir() {
  const fs::path dir = fs::path(store::openclaw_state_dir()) / "model-script";
  std::error_code ec;
  fs::path absolute = fs::absolute(dir, ec);
  return (ec ? dir : absolute).lexically_normal();
}

Status write_builtin_script(const fs::path& path, std::string_view text) {
  if (auto created = store::create_parent_dirs(path); !created) {
    return fail("创建内置脚本目录失败: " + created.error());
  }
  if (auto written = store::write_file_if_changed(path, text, k_script_mode); !written) {
    return fail("写入内置脚本失败: " + written.error());
  }
  // An existing file keeps its old mode through the atomic write; the scripts must run.
  struct stat st {};
  // The mask keeps permission plus setuid, setgid and sticky bits, so only an exact 0755 skips
  // chmod (0775 is reset); a failed stat falls through to chmod, whose errno gives the message.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) == k_script_mode) {
    return {};
  }
  if (::chmod(path.c_str(), k_script_mode) != 0) {
    return fail("设置内置脚本权限失败: " + store::os_error_text(errno));
  }
  return {};
}

Result<std::vector<BuiltinMediaPreset>> deploy_builtin_media_scripts() {
  const fs::path dir = builtin_script_dir();
  // Made like every folder on the way to a state file: private, existing ones left alone.
  if (auto created = store::create_parent_dirs(dir / ""); !created) {
    return fail("创建内置脚本目录失败: " + created.error());
  }
  for (const EmbeddedScript& script : embedded_media_scripts()) {
    // TRY returns the first failure at once; scripts written earlier in the list stay on disk.
    TRY(write_builtin_script(dir / script.relative_path, script.text));
  }
  std::vector<BuiltinMediaPreset> presets;
  presets.reserve(k_catalog.size());
  for (const PresetRow& row : k_catalog) {
    // For provider "p" and id "p-image-understanding" this gives
    // <dir>/p/p-image-understanding.mjs.
    const fs::path command = dir / row.provider / (std::string(row.id) + ".mjs");
    presets.push_back({std::string(row.id), std::string(row.label), std::string(row.provider),
                       std::string(row.capability), command.string()});
  }
  return presets;
}

}  // namespace media_scripts
