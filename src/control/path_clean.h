// URL path cleaning for routing: a request path not in clean form (empty,
// "." or ".." segments, doubled slashes) is redirected to its clean form.
#ifndef TALLYBOX_CONTROL_PATH_CLEAN_H_
#define TALLYBOX_CONTROL_PATH_CLEAN_H_

#include <string>
#include <string_view>

namespace tallybox::control {

// Returns the clean form of an absolute URL path: a leading "/", no empty,
// "." or ".." segments, a trailing "/" kept where the input had one.
// "" → "/", "/a/../b" → "/b", "//a//b/" → "/a/b/".
std::string cleanURLPath(std::string_view p);

// Percent-encodes the bytes of `path` that may not stand in a Location
// header's path as they are ("/" and unreserved characters pass).
std::string encodeURLPath(std::string_view path);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_PATH_CLEAN_H_
