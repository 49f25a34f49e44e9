// Archives unpacked from bytes: the installer's extraction and the skill bundles. Whatever the
// archive says, nothing lands outside its folder and no link leads out of it.
#include <filesystem>
#include <system_error>

#include "fuzz_support.h"
#include "install/file_ops.h"
#include "skills/bundle.h"

namespace fs = std::filesystem;

namespace {

// Every entry below `folder` is a file, folder or link; links resolve inside `folder` or not at all.
void check_contained(const fs::path& folder) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) {
      continue;
    }
    const fs::path target = fs::weakly_canonical(it->path(), ec);
    const auto rel = target.lexically_relative(base);
    fuzz::require(!ec && !rel.empty() && *rel.begin() != "..", "a link leads out of the extraction");
  }
}

// Files anywhere in the home other than the archive, the extraction folder, the skill bundles,
// the operation log (a skipped link is logged there) and the trash: an entry that escaped its
// folder.
void check_nothing_else(const fs::path& home, const fs::path& archive, const fs::path& root,
                        const fs::path& bundles, const fs::path& logs) {
  std::error_code ec;
  const fs::path trash = home / ".local/share/Trash";
  for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path == root || path == bundles || path == logs || path == trash) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      continue;
    }
    fuzz::require(path == archive, "an entry was written outside its folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = fuzz::home() / "zip";
  fuzz::empty_folder(work);
  fuzz::empty_folder(fuzz::state_dir());
  const fs::path archive = work / "package.zip";
  fuzz::write_file(archive, fuzz::text_of(data, size));

  const fs::path root = work / "root";
  const auto extracted = install::extract_archive({archive, "openclaw"}, root, std::nullopt);
  if (fs::exists(root)) {
    check_contained(root);
  }

  const auto bundle = skills::extract_skill_bundle(archive);
  if (bundle) {
    check_contained(*bundle);
  }
  check_nothing_else(fuzz::home(), archive, root, fuzz::state_dir() / "local-skill-bundles",
                     fuzz::state_dir() / "logs");
  // Failed extractions go through the trash; keep it from growing across inputs.
  fuzz::empty_folder(fuzz::home() / ".local/share/Trash");
  return 0;
}
