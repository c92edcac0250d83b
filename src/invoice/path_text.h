// Path texts as the pipeline handles them: UTF-8 strings converted to and
// from native paths, joined and cleaned lexically (no file-system access
// except for the working folder that makes a path absolute).
#ifndef TALLYBOX_INVOICE_PATH_TEXT_H_
#define TALLYBOX_INVOICE_PATH_TEXT_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tallybox::invoice {

// UTF-8 text to a native path and back (on Linux both keep the bytes).
std::filesystem::path pathFromUTF8(std::string_view text);
std::string pathToUTF8(const std::filesystem::path& path);

// Joins the non-empty `parts` with the platform's separator and cleans the
// result ("." and ".." resolved lexically, repeated and trailing separators
// dropped). All parts empty gives empty text.
std::string joinClean(std::initializer_list<std::string_view> parts);

// The absolute, cleaned form of `path`; empty text when the working folder
// cannot be read.
std::string absoluteClean(std::string_view path);

// The last element of `path` after trailing separators are dropped; "." for
// empty text, the separator itself for a root.
std::string baseName(std::string_view path);

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_PATH_TEXT_H_
