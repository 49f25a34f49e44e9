#pragma once
// Builds zip archives for tests with libzip's write API: files with or without Unix modes,
// folders, link entries and stored (uncompressed) entries, under any name, unsafe ones included.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ZipBuilder {
 public:
  /// A file entry; with a mode the entry is marked as made on Unix with that mode.
  ZipBuilder& file(std::string name, std::string content, std::optional<unsigned> unix_mode = {});
  /// A folder entry; its name should end with "/".
  ZipBuilder& folder(std::string name);
  /// A symbolic-link entry (Unix type link) whose content is the link's target.
  ZipBuilder& link(std::string name, std::string target);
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
  };
  std::vector<Entry> m_entries;
  bool m_stored = false;
};

}  // namespace testing_support
