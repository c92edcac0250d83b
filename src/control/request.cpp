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

// The member `name` of `object`, matched exactly or else without regard
// to letter case; null when there is none.
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view name) {
  if (auto it = object.find(std::string(name)); it != object.end()) return &*it;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (core::equalsIgnoringASCIICase(it.key(), name)) return &it.value();
  }
  return nullptr;
}

}  // namespace

std::map<std::string, std::string> decodeFields(std::string_view body,
                                                std::initializer_list<std::string_view> fields) {
  std::map<std::string, std::string> out;
  for (std::string_view f : fields) out.emplace(std::string(f), std::string());
  nlohmann::json value;
  if (!parseFirstValue(body, &value) || !value.is_object()) return out;
  for (std::string_view f : fields) {
    const nlohmann::json* member = findMember(value, f);
    if (member != nullptr && member->is_string()) out[std::string(f)] = member->get<std::string>();
  }
  return out;
}

bool decodeFlag(std::string_view body, std::string_view name) {
  nlohmann::json value;
  if (!parseFirstValue(body, &value) || !value.is_object()) return false;
  const nlohmann::json* member = findMember(value, name);
  return member != nullptr && member->is_boolean() && member->get<bool>();
}

}  // namespace tallybox::control
