// Request bodies: one JSON value read from the front of the body, whatever
// follows ignored, the Content-Type not looked at. Members are matched to
// field names exactly or, failing that, without regard to letter case. A
// member that is not a string, a missing, malformed or non-object body: the
// field stays empty. Nothing here is ever reported to the client.
#ifndef TALLYBOX_CONTROL_REQUEST_H_
#define TALLYBOX_CONTROL_REQUEST_H_

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace tallybox::control {

// Returns one entry per name in `fields`, empty when not supplied.
std::map<std::string, std::string> decodeFields(std::string_view body,
                                                std::initializer_list<std::string_view> fields);

// True when the member `name` is the JSON value true; false for any other
// value (the text "true" too) and wherever a text field would stay empty.
bool decodeFlag(std::string_view body, std::string_view name);

}  // namespace tallybox::control

#endif  // TALLYBOX_CONTROL_REQUEST_H_
