// Builds small zip archives in memory for the reader tests, with libzip.
#ifndef TALLYBOX_TESTS_OFD_ZIP_BUILDER_H_
#define TALLYBOX_TESTS_OFD_ZIP_BUILDER_H_

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

namespace tallybox::ofd::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline std::string zipBytes(const Parts& parts) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : parts) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
    out.resize(st.size);
    zip_source_read(src, out.data(), st.size);
    zip_source_close(src);
  }
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

}  // namespace tallybox::ofd::testing

#endif  // TALLYBOX_TESTS_OFD_ZIP_BUILDER_H_
