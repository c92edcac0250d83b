// Reading an OFD document (GB/T 33190) from its package: the text of its
// pages with their templates, and the data it carries about itself (the
// CustomData entries, the custom tags, attached XML files).
#ifndef TALLYBOX_OFD_DOCUMENT_H_
#define TALLYBOX_OFD_DOCUMENT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "ofd/package.h"

namespace tallybox::ofd {

struct Document {
  // All pages in order, each with its background templates first and its
  // foreground templates last; pages joined by a line feed.
  std::string contentOrder;
  std::string readingOrder;
  // OFD.xml's CustomData entries of the first document: (Name, text).
  std::vector<std::pair<std::string, std::string>> customData;
  // Custom tags: each tag element that points at text objects, as (its
  // local name, the texts of the objects it names joined in order), in the
  // order of the tag files.
  std::vector<std::pair<std::string, std::string>> tags;
  // Attached files whose format or name says XML, as their bytes.
  std::vector<std::string> attachedXML;
};

// Reads the first document of the OFD package in `bytes`: OFD.xml's DocBody
// and DocRoot, the document's pages and templates, its CustomTags and
// Attachments. Fails with the package's errors (package.h), a malformed XML
// part ("malformed XML in <part>: ..."), "no document in OFD.xml", a
// reference to a missing part ("missing part <path>"), a page naming an
// undeclared template ("unknown template <id>"), a tag naming a missing
// text object ("unknown text object <id> in <part>"), or pages with more
// text than the limits allow, templates counted on every page that shows
// them ("too much text in the OFD document"). Pure: no file access.
core::Result<Document> readOFD(std::string_view bytes, const PackageLimits& limits = {});

}  // namespace tallybox::ofd

#endif  // TALLYBOX_OFD_DOCUMENT_H_
