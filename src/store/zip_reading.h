#pragma once
// Reading zip archives through libzip: owners that close what libzip opened, its error codes as
// text, which entries are links, and an entry's bytes streamed into a file.

#include <zip.h>

#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace store {

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
/// An archive opened read-only, discarded with its scope.
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;
/// An entry opened for reading, closed with its scope.
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

/// libzip's description of an error code (as `zip_open` and `zip_fdopen` report one).
std::string zip_code_text(int code);

/// Whether an entry's external attributes mark it a symbolic link made on Unix.
bool is_link_entry(zip_uint8_t system, zip_uint32_t attributes);

/// Streams entry `index`'s unpacked bytes into `fd` through `buffer`; libzip checks the CRC at
/// the end. Fails with libzip's or the os error text.
Status copy_zip_entry(zip_t* archive, zip_uint64_t index, int fd, std::span<char> buffer);

}  // namespace store
