#include "control/request.h"

#include <nlohmann/json.hpp>

namespace tallybox::control {
namespace {

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Parses the first JSON value of `body`. The SAX parser in non-strict mode
// stops after one complete value, so trailing bytes are never looked at.
bool parseFirstValue(std::string_view body, nlohmann::json* out) {
  nlohmann::json result;
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(result, /*allow_exceptions_=*/false);
  try {
    if (!nlohmann::json::sax_parse(body.begin(), body.end(), &sax,
                                   nlohmann::json::input_format_t::json, /*strict=*/false) ||
        sax.is_errored()) {
      return false;
    }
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
        if (equalsFolded(it2.key(), f)) {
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
