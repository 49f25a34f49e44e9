/*
 * Collects archive entries in order, each remembering whether stored() had been called when it was
 * added, and only touches libzip in write, which replays the entries into a fresh archive. tree
 * walks a folder on disk and turns it into folder, link and disk_file entries; disk_file content
 * is read from disk when the archive is closed. zip_folder_tree combines tree and write for a
 * single top folder. Errors come back as text, empty on success.
 */
#include "support/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace testing_support {

ZipBuilder& ZipBuilder::file(std::string name, std::string content,
                             std::optional<unsigned> unix_mode) {
  // Takes m_stored now, so stored() affects only entries added after it.
  m_entries.push_back({Kind::file, std::move(name), std::move(content), unix_mode, m_stored});
  return *this;
}

ZipBuilder& ZipBuilder::file_with_attributes(std::string name, std::string content,
                                             unsigned system, unsigned attributes) {
  m_entries.push_back({Kind::file, std::move(name), std::move(content), std::nullopt, m_stored,
                       std::pair{system, attributes}});
  return *this;
}

ZipBuilder& ZipBuilder::disk_file(std::string name, std::filesystem::path path, unsigned unix_mode) {
  m_entries.push_back({Kind::file, std::move(name), {}, unix_mode, m_stored, std::nullopt, std::move(path)});
  return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
  m_entries.push_back({Kind::folder, std::move(name), {}, std::nullopt, m_stored});
  return *this;
}

ZipBuilder& ZipBuilder::link(std::string name, std::string target) {
  // Link entries carry the target as content and always mode 0777; write marks them S_IFLNK.
  m_entries.push_back({Kind::link, std::move(name), std::move(target), 0777u, m_stored});
  return *this;
}

ZipBuilder& ZipBuilder::stored() {
  m_stored = true;
  return *this;
}

std::string ZipBuilder::write(const std::filesystem::path& zip_path) const {
  int code = 0;
  // ZIP_TRUNCATE replaces any archive already at zip_path.
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    return "zip_open failed with code " + std::to_string(code);
  }
  // Every failure after opening goes through here: the message includes libzip's error text, and
  // the archive is discarded without being written.
  auto failed = [archive](const std::string& what) {
    std::string text = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    return text;
  };
  for (const Entry& entry : m_entries) {
    zip_int64_t index = -1;
    if (entry.kind == Kind::folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // Buffer sources point at entry.content without copying (freep 0); the entries outlive
      // zip_close because they belong to this object. File sources are read at close.
      zip_source_t* source =
          entry.disk_path
              ? zip_source_file(archive, entry.disk_path->c_str(), 0, -1)
              : zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (source == nullptr) {
        return failed("zip_source_buffer " + entry.name);
      }
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // libzip takes ownership of the source only when adding succeeds; otherwise it is freed
      // here.
      if (index < 0) {
        zip_source_free(source);
      }
    }
    if (index < 0) {
      return failed("adding " + entry.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (entry.unix_mode) {
      const unsigned type = entry.kind == Kind::link     ? S_IFLNK
                            : entry.kind == Kind::folder ? S_IFDIR
                                                         : S_IFREG;
      // The Unix type and mode sit in the high 16 bits of the external attributes: a regular file
      // with 0755 gives (0100000 | 0755) << 16 = 0x81ED0000.
      const zip_uint32_t attributes = static_cast<zip_uint32_t>(type | *entry.unix_mode) << 16;
      if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes) != 0) {
        return failed("attributes of " + entry.name);
      }
    }
    // Raw attributes are set as given, with the creating system taken from the entry.
    if (entry.raw_attributes &&
        zip_file_set_external_attributes(archive, at, 0,
                                         static_cast<zip_uint8_t>(entry.raw_attributes->first),
                                         entry.raw_attributes->second) != 0) {
      return failed("attributes of " + entry.name);
    }
    if (entry.stored && zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0) {
      return failed("compression of " + entry.name);
    }
  }
  // All sources, disk files included, are read and written out here.
  if (zip_close(archive) != 0) {
    return failed("zip_close");
  }
  return {};
}

// Walks root without following links and skips any relative path that skip accepts; a skipped real
// folder has its recursion cut off so nothing under it is visited. Paths are sorted so the archive
// order is stable and parents precede their children, then each is lstat'ed so links stay links. A
// walk error is reported before anything is added; a failed lstat stops adding, leaving earlier
// entries in place.
std::string ZipBuilder::tree(const std::filesystem::path& root, const std::string& prefix,
                             const std::function<bool(const std::filesystem::path&)>& skip) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (skip && skip(it->path().lexically_relative(root))) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    paths.push_back(it->path());
  }
  if (ec) {
    return "walking " + root.string() + ": " + ec.message();
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      return "lstat " + path.string();
    }
    const std::string name = prefix + "/" + path.lexically_relative(root).generic_string();
    if (S_ISDIR(st.st_mode)) {
      folder(name + "/");
    } else if (S_ISLNK(st.st_mode)) {
      link(name, fs::read_symlink(path).string());
    } else {
      // Only the permission, setuid, setgid and sticky bits are kept; write adds the file type.
      disk_file(name, path, st.st_mode & 07777);
    }
  }
  return {};
}

std::string zip_folder_tree(const std::filesystem::path& folder, const std::string& top,
                            const std::filesystem::path& zip_path, bool stored) {
  ZipBuilder zip;
  // Called before any entry is added, so the top folder and everything below it are stored.
  if (stored) {
    zip.stored();
  }
  zip.folder(top + "/");
  if (std::string error = zip.tree(folder, top); !error.empty()) {
    return error;
  }
  return zip.write(zip_path);
}

}  // namespace testing_support
