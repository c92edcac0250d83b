// How intake looks into the subfolders of the watch folder, when a start or
// a scan asks it to: by the tree rules of platform/folder_tree.h, with the
// archive root left out, so that filed invoices are never taken in again.
#ifndef TALLYBOX_INTAKE_SUBFOLDERS_H_
#define TALLYBOX_INTAKE_SUBFOLDERS_H_

#include <cstddef>
#include <string>

#include "platform/folder_tree.h"

namespace tallybox::intake {

// The rules for a watch folder whose archive root is `outputDir`: at most
// platform::kMaxTreeFolders folders (or the number a test has set).
platform::TreeRules subfolderRules(const std::string& outputDir);

// Sets the most folders one tree takes; 0 restores the default. For tests.
// Thread-safe; starts and scans already under way keep their rules.
void setFolderCapForTesting(size_t cap);

}  // namespace tallybox::intake

#endif  // TALLYBOX_INTAKE_SUBFOLDERS_H_
