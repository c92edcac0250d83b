#include "pack/picture.h"

#include <array>
#include <utility>

#include "image/jpeg_header.h"

namespace tallybox::pack {
namespace {

struct Signature {
  std::string_view magic;
  std::string_view type;
};

// Picture types a phone or a scanner may deliver that have no reader yet.
constexpr std::array<Signature, 5> kUnreadTypes = {{
    {"\x89PNG\r\n\x1A\n", "PNG"},
    {"GIF8", "GIF"},
    {std::string_view("II*\0", 4), "TIFF"},
    {std::string_view("MM\0*", 4), "TIFF"},
    {"BM", "BMP"},
}};

core::Result<Picture> readJPEG(std::string_view bytes) {
  const core::Result<image::JPEGHeader> header = image::readJPEGHeader(bytes);
  if (!header.ok()) return header.status();
  const image::JPEGHeader& h = header.value();
  Picture p;
  p.width = h.width;
  p.height = h.height;
  p.colorSpace = h.components == 1   ? "/DeviceGray"
                 : h.components == 3 ? "/DeviceRGB"
                                     : "/DeviceCMYK";
  p.filter = "/DCTDecode";
  p.invertedCMYK = h.invertedCMYK;
  p.orientation = h.orientation;
  return p;
}

// The matrix that maps the image's unit square onto a box of `w` by `h`
// (the size as shown) so that the stored picture appears as its EXIF
// orientation asks.
std::string orientationMatrix(int orientation, int w, int h) {
  const std::string W = std::to_string(w);
  const std::string H = std::to_string(h);
  switch (orientation) {
    case 2:  // mirrored left to right
      return "-" + W + " 0 0 " + H + " " + W + " 0";
    case 3:  // upside down
      return "-" + W + " 0 0 -" + H + " " + W + " " + H;
    case 4:  // mirrored top to bottom
      return W + " 0 0 -" + H + " 0 " + H;
    case 5:  // transposed
      return "0 -" + H + " -" + W + " 0 " + W + " " + H;
    case 6:  // stored a quarter turn anticlockwise
      return "0 -" + H + " " + W + " 0 0 " + H;
    case 7:  // transversed
      return "0 " + H + " " + W + " 0 0 0";
    case 8:  // stored a quarter turn clockwise
      return "0 " + H + " -" + W + " 0 " + W + " 0";
    default:
      return W + " 0 0 " + H + " 0 0";
  }
}

}  // namespace

core::Result<Picture> readPicture(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xD8") return readJPEG(bytes);
  for (const Signature& s : kUnreadTypes) {
    if (bytes.substr(0, s.magic.size()) == s.magic) {
      return core::Result<Picture>::Error(std::string(s.type) + " pictures cannot be placed yet");
    }
  }
  return core::Result<Picture>::Error("not a PDF file or a picture");
}

QPDFObjectHandle pictureForm(QPDF& qpdf, const Picture& picture, std::string bytes) {
  QPDFObjectHandle image = QPDFObjectHandle::newStream(&qpdf, std::move(bytes));
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(picture.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(picture.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(picture.colorSpace));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/Filter", QPDFObjectHandle::newName(picture.filter));
  if (picture.invertedCMYK) {
    dict.replaceKey("/Decode", QPDFObjectHandle::parse("[1 0 1 0 1 0 1 0]"));
  }
  const bool turned = picture.orientation >= 5;
  const int w = turned ? picture.height : picture.width;
  const int h = turned ? picture.width : picture.height;
  QPDFObjectHandle form = QPDFObjectHandle::newStream(
      &qpdf, "q " + orientationMatrix(picture.orientation, w, h) + " cm /Im0 Do Q\n");
  QPDFObjectHandle formDict = form.getDict();
  formDict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  formDict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  formDict.replaceKey("/BBox",
                      QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, w, h)));
  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", image);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  formDict.replaceKey("/Resources", resources);
  return form;
}

}  // namespace tallybox::pack
