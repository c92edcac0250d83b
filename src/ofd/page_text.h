// The text objects of one OFD page content (a page or a template): their
// text in content order, where each piece sits on the page, and the reading
// order made from those places.
#ifndef TALLYBOX_OFD_PAGE_TEXT_H_
#define TALLYBOX_OFD_PAGE_TEXT_H_

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace tallybox::ofd {

// One TextCode: its text and where its first character's baseline starts,
// in page millimetres (y grows downwards, as OFD counts).
struct PlacedText {
  std::string text;
  double x = 0;
  double y = 0;
  double size = 0;            // the object's font size, millimetres
  bool startsObject = false;  // the first code of its TextObject
};

struct PageText {
  std::vector<PlacedText> pieces;           // content order
  std::map<std::string, std::string> byID;  // TextObject ID -> its text
};

// Adds the text objects of the page-content root `page` (an ofd:Page
// element) to `out`, in content order. The place of a code is its X/Y (or
// the place the previous code's DeltaX/DeltaY left off) through the object's
// CTM, offset by the object's Boundary origin. Never fails: missing or
// malformed numbers count as 0.
void collectPageText(const pugi::xml_node& page, PageText* out);

// The pieces as text in content order: a line feed before each text
// object, nothing between the codes of one object.
std::string contentOrderText(const std::vector<PlacedText>& pieces);

// The pieces in reading order: grouped into lines by baseline (top to
// bottom), each line left to right with a space between pieces, lines
// joined by line feeds.
std::string readingOrderText(const std::vector<PlacedText>& pieces);

}  // namespace tallybox::ofd

#endif  // TALLYBOX_OFD_PAGE_TEXT_H_
