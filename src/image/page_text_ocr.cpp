#include "image/page_text.h"

#if TALLYBOX_TESSERACT_OPENMP
#include <omp.h>
#endif

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include "image/leptonica_pix.h"

namespace tallybox::image {
namespace {

// Tesseract's LSTM asks for ten threads in its loops, which would take
// every core from the PDFs beside it; no active parallel level leaves each
// loop to the thread that reaches it. Tesseract is this process's only
// OpenMP user. (A Tesseract built without OpenMP runs its loops on the
// calling thread anyway.)
void singleThreadedOpenMP() {
#if TALLYBOX_TESSERACT_OPENMP
  static std::once_flag once;
  std::call_once(once, [] { omp_set_max_active_levels(0); });
#endif
}

// Detection of the page's turn is trusted from this confidence up: lower
// values come from pages with too little text to tell (Tesseract's own
// scale; an upright invoice scores 0 to 1 for a wrong turn, 5 and more for
// the right one).
constexpr float kTurnConfidence = 2.0f;

// GetUTF8Text's result is Tesseract's to free this way.
struct TextFree {
  void operator()(char* text) const { delete[] text; }
};

// Tesseract asks for its model files through a plain function; the
// reader it should use and the first file that could not be read are the
// opening thread's own while open() runs.
thread_local ModelFileReader openingReader = nullptr;
thread_local std::string firstMissing;

bool readModelFile(const char* path, std::vector<char>* bytes) {
  if (openingReader != nullptr && openingReader(path, bytes)) return true;
  if (firstMissing.empty()) firstMissing = path;
  return false;
}

struct CancelState {
  const OCRLimits* limits;
};

bool shouldCancel(void* state, int /*words*/) {
  const OCRLimits* limits = static_cast<CancelState*>(state)->limits;
  if (limits->cancel != nullptr && limits->cancel->load(std::memory_order_relaxed)) return true;
  return std::chrono::steady_clock::now() >= limits->deadline;
}

}  // namespace

struct PageReader::Rep {
  tesseract::TessBaseAPI text;
  tesseract::TessBaseAPI osd;

  // The clockwise quarter turns that make `pix` upright; 0 when unsure.
  int quarterTurns(Pix* pix) {
    osd.SetImage(pix);
    int degrees = 0;
    float confidence = 0.0f;
    const char* script = nullptr;
    float scriptConfidence = 0.0f;
    const bool found =
        osd.DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence);
    osd.Clear();
    if (!found || confidence < kTurnConfidence) return 0;
    // Tesseract names the page's own turn counter-clockwise from upright.
    return ((360 - degrees) / 90) % 4;
  }
};

PageReader::PageReader(Key, std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
PageReader::~PageReader() = default;

core::Result<std::unique_ptr<PageReader>> PageReader::open(const std::string& tessdataDir,
                                                           ModelFileReader readModel) {
  using R = core::Result<std::unique_ptr<PageReader>>;
  quietLeptonica();
  singleThreadedOpenMP();
  openingReader = readModel;
  firstMissing.clear();
  struct Done {
    ~Done() { openingReader = nullptr; }
  } done;
  try {
    auto rep = std::make_unique<Rep>();
    // Tesseract's diagnostics ("Estimating resolution as ...") are no
    // part of this program's output.
    for (tesseract::TessBaseAPI* api : {&rep->text, &rep->osd}) {
      api->SetVariable("debug_file", "/dev/null");
    }
    // Tesseract reads DIR/LANG.traineddata for each language; a missing
    // second language (eng) would only be skipped, so any file that could
    // not be read fails the opening.
    const bool loaded =
        rep->text.Init(tessdataDir.c_str(), 0, "chi_sim+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0,
                       nullptr, nullptr, false, &readModelFile) == 0 &&
        rep->osd.Init(tessdataDir.c_str(), 0, "osd", tesseract::OEM_TESSERACT_ONLY, nullptr, 0,
                      nullptr, nullptr, false, &readModelFile) == 0;
    if (!firstMissing.empty()) return R::Error("OCR models missing: " + firstMissing);
    if (!loaded) return R::Error("OCR models could not be loaded from " + tessdataDir);
    rep->text.SetPageSegMode(tesseract::PSM_AUTO);
    rep->osd.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    return std::make_unique<PageReader>(Key(), std::move(rep));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return R::Error("OCR models could not be loaded from " + tessdataDir);
  }
}

core::Result<PageText> PageReader::read(const GreyView& page, const OCRLimits& limits) {
  using R = core::Result<PageText>;
  if (!page.valid()) return R::Error("OCR failed");
  PageText out;
  try {
    PixPtr pix = pixFromGrey(page);
    if (!pix) throw std::bad_alloc();
    const int turns = rep_->quarterTurns(pix.get());
    if (turns != 0) pix.reset(pixRotateOrth(pix.get(), turns));
    if (!pix) throw std::bad_alloc();
    out.turnedDegrees = turns * 90;
    l_float32 angle = 0.0f;
    l_float32 confidence = 0.0f;
    PixPtr straight(pixFindSkewAndDeskew(pix.get(), 0, &angle, &confidence));
    if (straight && straight.get() != pix.get()) {
      pix = std::move(straight);
      out.skewDegrees = angle;
    }
    CancelState state{&limits};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &shouldCancel;
    monitor.cancel_this = &state;
    if (limits.deadline != std::chrono::steady_clock::time_point::max()) {
      monitor.end_time = limits.deadline;
    }
    rep_->text.SetImage(pix.get());
    const int status = rep_->text.Recognize(&monitor);
    std::unique_ptr<char, TextFree> text(status == 0 ? rep_->text.GetUTF8Text() : nullptr);
    rep_->text.Clear();
    if (limits.cancel != nullptr && limits.cancel->load()) return R::Error("OCR cancelled");
    if (std::chrono::steady_clock::now() >= limits.deadline) return R::Error("OCR deadline passed");
    if (status != 0 || !text) return R::Error("OCR failed");
    out.text = text.get();
    return out;
  } catch (const std::bad_alloc&) {
    rep_->text.Clear();
    throw;
  } catch (...) {
    rep_->text.Clear();
    return R::Error("OCR failed");
  }
}

}  // namespace tallybox::image
