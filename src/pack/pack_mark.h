// How a reimbursement pack tells itself from an invoice: a key of its own
// in the document information dictionary, holding the pack's month. It
// survives a copy or a rename of the file, where a name would not.
#ifndef TALLYBOX_PACK_PACK_MARK_H_
#define TALLYBOX_PACK_PACK_MARK_H_

#include <string>
#include <string_view>

namespace tallybox::pack {

// The key, as a PDF name, in the trailer's /Info dictionary.
inline constexpr std::string_view kPackMarkKey = "/TallyboxPack";

// True when the file at `path` (UTF-8) is a PDF whose information
// dictionary carries kPackMarkKey. False for anything else: another PDF, a
// file that is no PDF or cannot be read. A file whose bytes lack the key
// is read no further (packs keep the dictionary out of object streams);
// otherwise the cross-reference table, the trailer and that one dictionary
// are read, not the pages. Never throws; takes no lock.
bool isPackFile(const std::string& path);

}  // namespace tallybox::pack

#endif  // TALLYBOX_PACK_PACK_MARK_H_
