// Finding one wanted QR code among the pictures of a document. Each
// picture is read once when it is added, cheaply. A code stored as a clean
// grid of modules (what producers of e-invoices draw) is sampled at one
// pixel a module, the least zbar reads, once three of its corners show
// finder patterns there; any other picture is read as its dark part with a
// module of margin, shrunk to about two pixels a module when its modules
// are larger (zbar reads those as surely, and its time grows with the
// pixels). Pictures that give nothing wanted are tried again at the end, in
// rounds: as they are, enlarged 2, 3 and 4 times (nearest neighbour, so that
// a module one or two pixels wide becomes a block zbar can measure), then
// in black and white at one threshold from the picture's histogram. Within a
// round the smallest picture goes first: codes stored in few pixels need
// these tries most and cost least. Each of these tries frames the picture in
// a white quiet zone, for codes cropped to their modules. Pictures of one
// level are not read at all. A budget bounds the scans and the pixels
// scanned per search. Not thread-safe: one search per document at a time
// (searches on separate threads may run at once; each thread keeps one zbar
// scanner for all its searches).
#ifndef TALLYBOX_IMAGE_QR_SEARCH_H_
#define TALLYBOX_IMAGE_QR_SEARCH_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/grey_image.h"
#include "image/qr_scanner.h"

namespace tallybox::image {

// What one search may spend: zbar takes some 10 to 20 ns a pixel, so the
// pixels bound a search to about a tenth of a second; every try of a code
// up to a few hundred pixels a side fits well within it.
struct ScanBudget {
  int scans = 24;
  size_t pixels = size_t{8} << 20;
};

// At most this many pictures are kept for the later rounds; enlarged
// copies have at most this long a side (before their frame).
inline constexpr size_t kMaxKeptPictures = 8;
inline constexpr int kMaxEnlargedSide = 2048;

class QRSearch {
 public:
  // `accept` is called with each payload read, in order, until it returns
  // true; that payload is the search's result. Exceptions it throws pass
  // through add and finish. Throws std::bad_alloc only.
  explicit QRSearch(std::function<bool(std::string_view)> accept, ScanBudget budget = ScanBudget());

  // Scans `picture` as it is and, unless a payload is accepted, keeps a
  // copy for finish (the first kMaxKeptPictures pictures only). Returns
  // whether a payload has been accepted, by this call or an earlier one;
  // once one is, calls do nothing. An invalid view is skipped. Running out
  // of memory counts as reading nothing.
  bool add(const GreyView& picture);

  // The later rounds over the pictures kept, within the budget. Returns
  // whether a payload has been accepted. The kept copies are freed.
  bool finish();

  const std::optional<std::string>& found() const { return found_; }

  // zbar scans made so far.
  int scans() const { return scans_; }

 private:
  struct Kept {
    GreyImage picture;
    int threshold = 0;
  };

  // Counts a scan of `pixels` against the budget; false when it is spent.
  bool charge(size_t pixels);
  // One scan; true when it gave an accepted payload. `*read` (if given)
  // tells whether it gave any payload.
  bool scanFor(const GreyImage& image, bool* read = nullptr);
  // The first try of a picture whose modules are whole blocks of pixels,
  // as a producer that draws each module as a square stores it: one pixel
  // a module. False, with no scan, when the picture is no such code;
  // `*read` tells whether the scan gave any payload.
  bool tryGrid(const GreyView& view, int threshold, const Extent& dark, int module, bool* read);
  // The cheap try of a picture (see above).
  bool tryCompact(const GreyView& view, const Extent& dark, int module);
  // One framed try of a later round.
  bool tryScan(const GreyView& view, int scale, int threshold);
  bool enlargedRound(int scale);
  bool binaryRound();

  std::function<bool(std::string_view)> accept_;
  ScanBudget budget_;
  std::vector<Kept> kept_;
  std::optional<std::string> found_;
  int scans_ = 0;
  size_t pixels_ = 0;
};

}  // namespace tallybox::image

#endif  // TALLYBOX_IMAGE_QR_SEARCH_H_
