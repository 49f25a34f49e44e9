/*
 * Helpers over libzip: an error code becomes libzip's text through a temporary zip_error_t that is
 * set up and torn down around the lookup, a Unix symlink is recognised from an entry's attributes,
 * and an entry's bytes are streamed into a descriptor one buffer at a time until zip_fread returns
 * zero.
 */
#include "store/zip_reading.h"

#include <sys/stat.h>

#include <string_view>

#include "store/file_write.h"

namespace store {

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool is_link_entry(zip_uint8_t system, zip_uint32_t attributes) {
  // Unix keeps the file's st_mode in the high 16 bits of the external attributes.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

Status copy_zip_entry(zip_t* archive, zip_uint64_t index, int fd, std::span<char> buffer) {
  ZipFile file(zip_fopen_index(archive, index, 0));
  if (!file) {
    return fail(zip_strerror(archive));
  }
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      return fail(zip_file_strerror(file.get()));
    }
    if (n == 0) {
      return {};
    }
    TRY(write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
  }
}

}  // namespace store
