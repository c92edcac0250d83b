#include "control/request.h"

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/ascii.h"

namespace tallybox::control {
namespace {

// Parses the first JSON value of `body`. Reading a value from a stream is
// the public parser's non-strict form: it stops after one complete value,
// so trailing bytes are never looked at.
bool parseFirstValue(std::string_view body, nlohmann::json* out) {
  std::istringstream in{std::string(body)};
  nlohmann::json result;
  try {
    in >> result;
  } catch (...) {
    return false;
  }
  *out = std::move(result);
  return true;
}

}  // namespace

std::map<std::string, std::string> decodeFields(std::string_view body,
                                                std::initializer_list<std::string_view> fields) {
  std::map<std::string, std::string> out;
  for (std::string_view f : fields) out.emplace(std::string(f), std::string());
  nlohmann::json value;
  if (!parseFirstValue(body, &value) || !value.is_object()) return out;
  for (std::string_view f : fields) {
    const nlohmann::json* member = nullptr;
    if (auto it = value.find(std::string(f)); it != value.end()) {
      member = &*it;
    } else {
      for (auto it2 = value.begin(); it2 != value.end(); ++it2) {
        if (core::equalsIgnoringASCIICase(it2.key(), f)) {
          member = &it2.value();
          break;
        }
      }
    }
    if (member != nullptr && member->is_string()) out[std::string(f)] = member->get<std::string>();
  }
  return out;
}

}  // namespace tallybox::control
