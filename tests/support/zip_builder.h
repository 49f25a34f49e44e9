#pragma once
// Builds zip archives for tests with libzip's write API: files with or without Unix modes,
// DOS attributes or raw attributes, folders, link entries and stored (uncompressed) entries,
// under any name, unsafe ones included; and archives of a folder tree on disk.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ZipBuilder {
 public:
  /// A file entry; with a mode the entry is marked as made on Unix with that mode.
  ZipBuilder& file(std::string name, std::string content, std::optional<unsigned> unix_mode = {});
  /// A file entry made on `system` (a ZIP_OPSYS_* value) with these external attributes
  /// (zero included), e.g. DOS attributes 0x01 for read-only.
  ZipBuilder& file_with_attributes(std::string name, std::string content, unsigned system,
                                   unsigned attributes);
  /// A file entry whose content is the file at `path`, read when the archive is written.
  ZipBuilder& disk_file(std::string name, std::filesystem::path path, unsigned unix_mode);
  /// A folder entry; its name should end with "/".
  ZipBuilder& folder(std::string name);
  /// A symbolic-link entry (Unix type link) whose content is the link's target.
  ZipBuilder& link(std::string name, std::string target);
  /// The tree at `root` under `prefix` ("prefix/…", no folder entry for `prefix` itself),
  /// sorted: folders, files with their Unix modes (read when the archive is written) and links
  /// as link entries. A path (relative to `root`) that `skip` accepts is left out with all
  /// below it. Returns an error text, empty on success.
  std::string tree(const std::filesystem::path& root, const std::string& prefix,
                   const std::function<bool(const std::filesystem::path&)>& skip = {});
  /// Entries added after this are stored rather than deflated.
  ZipBuilder& stored();

  /// Writes the archive, replacing a file there. Returns an error text, empty on success.
  std::string write(const std::filesystem::path& zip_path) const;

 private:
  enum class Kind { file, folder, link };
  struct Entry {
    Kind kind;
    std::string name;
    std::string content;
    std::optional<unsigned> unix_mode;
    bool stored;
    std::optional<std::pair<unsigned, unsigned>> raw_attributes{};  // system, attributes
    std::optional<std::filesystem::path> disk_path{};                // content read at write time
  };
  std::vector<Entry> m_entries;
  bool m_stored = false;
};

/// Zips the tree at `folder` under the one top folder `top` ("top/…"): folders, files with
/// their Unix modes, and links as link entries. Returns an error text, empty on success.
std::string zip_folder_tree(const std::filesystem::path& folder, const std::string& top,
                            const std::filesystem::path& zip_path, bool stored = false);

}  // namespace testing_support
