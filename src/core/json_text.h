// The status document's JSON wire form: strings with the HTML-safe escapes
// (\u003c \u003e \u0026 \u2028 \u2029) and invalid UTF-8 replaced by U+FFFD,
// and numbers in the shortest form that reads back as the same double.
#ifndef TALLYBOX_CORE_JSON_TEXT_H_
#define TALLYBOX_CORE_JSON_TEXT_H_

#include <string>
#include <string_view>

namespace tallybox::core {

// Appends `s` as a quoted JSON string.
void appendJSONString(std::string_view s, std::string* out);

// Appends `v`: plain notation for magnitudes in [1e-6, 1e21) and zero,
// exponent notation outside (1e+21, 1e-07). A value that is not finite has
// no JSON form and is written as null.
void appendJSONNumber(double v, std::string* out);

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_JSON_TEXT_H_
