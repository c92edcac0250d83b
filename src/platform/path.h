// Paths as the program handles them: UTF-8 text, converted to and from the
// native form at the file-system boundary, cleaned and joined lexically (no
// file-system access, except for the working folder that makes a path
// absolute). Separators, volumes ("C:", "\\host\share") and the native form
// follow the platform; cleanSlashPath is the same clean for "/"-only paths
// such as URL paths, alike on every platform.
#ifndef TALLYBOX_PLATFORM_PATH_H_
#define TALLYBOX_PLATFORM_PATH_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tallybox::platform {

// UTF-8 text to a native path and back (on Linux both keep the bytes).
std::filesystem::path pathFromUTF8(std::string_view text);
std::string pathToUTF8(const std::filesystem::path& path);

// Lexical clean: separators normalised to the platform's one, empty and "."
// elements dropped, ".." elements resolved against earlier elements (kept at
// the front of a relative path, dropped at a root), no trailing separator.
// A leading volume is kept as written. The empty path becomes ".".
std::string cleanPath(std::string_view path);

// The same clean with "/" as the only separator and no volumes.
// "" → ".", "/a/../b" → "/b", "//a//b/" → "/a/b", "a/../.." → "..".
std::string cleanSlashPath(std::string_view path);

// `folder` joined with `name` by the platform's separator, then cleaned; an
// empty `folder` gives cleanPath(name).
std::string joinPath(std::string_view folder, std::string_view name);

// Joins the non-empty `parts` with the platform's separator and cleans the
// result. All parts empty gives empty text.
std::string joinClean(std::initializer_list<std::string_view> parts);

// The absolute, cleaned form of `path` (empty text: the working folder).
// When the working folder cannot be read (it was deleted, or access to it
// was taken away) a relative `path` comes back cleaned but still relative,
// so distinct paths keep distinct texts.
std::string absoluteClean(std::string_view path);

// The last element of `path` after trailing separators are dropped; "." for
// empty text, the separator itself for a root.
std::string baseName(std::string_view path);

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_PATH_H_
