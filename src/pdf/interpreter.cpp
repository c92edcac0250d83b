#include "pdf/interpreter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallybox::pdf {

namespace {

// The last `n` operands as numbers, or false when they are missing or of
// another kind. Extra leading operands are garbage that viewers ignore too.
bool numbers(Span<const Operand> args, size_t n, double* out) {
  if (args.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const Operand& a = args[args.size() - n + i];
    if (a.kind != Operand::Kind::kNumber || !std::isfinite(a.number)) return false;
    out[i] = a.number;
  }
  return true;
}

const Operand* last(Span<const Operand> args, Operand::Kind kind) {
  if (args.empty() || args.back().kind != kind) return nullptr;
  return &args.back();
}

Matrix toMatrix(const double* v) { return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}; }

QPDFObjectHandle subDict(QPDFObjectHandle dict, const char* key) {
  if (!dict.isDictionary()) return QPDFObjectHandle::newNull();
  return dict.getKey(key);
}

}  // namespace

void Interpreter::runPage(const PageRef& page) {
  gs_ = GraphicsState{};
  saved_.clear();
  unsavedDepth_ = 0;
  tm_ = tlm_ = Matrix{};
  activeForms_.clear();

  std::string data;
  QPDFObjectHandle pageDict = page.page;
  QPDFObjectHandle contents = pageDict.getKey("/Contents");
  if (doc_->readStream(contents, &data)) {
    // one stream
  } else if (contents.isArray()) {
    int n = contents.getArrayNItems();
    std::string partData;
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle part = contents.getArrayItem(i);
      if (!doc_->readStream(part, &partData)) {
        // A missing part (a dangling reference reads as null) is skipped,
        // as viewers do; anything else in its place is damage.
        if (part.isNull()) continue;
        throw ContentLimitError("page content is not a stream");
      }
      // Stream boundaries fall between tokens, so a separator keeps the
      // last token of one part from running into the first of the next.
      if (!data.empty()) data.push_back('\n');
      data += partData;
    }
  } else if (!contents.isNull()) {
    throw ContentLimitError("page content is not a stream");
  }
  if (data.empty()) return;
  countBytes(data.size());
  resourceStack_.assign(1, page.resources);
  fontsByName_.clear();
  runContent(data, 0);
}

void Interpreter::countBytes(size_t n) {
  contentBytes_ += n;
  if (contentBytes_ > kMaxContentBytes) {
    throw ContentLimitError("content streams exceed 512 MiB in total");
  }
}

void Interpreter::runContent(std::string_view data, int depth) {
  ContentParser parser(data);
  std::string_view op;
  Span<const Operand> args;
  while (parser.next(&op, &args)) dispatch(op, args, depth);
}

void Interpreter::pushState() {
  if (saved_.size() >= kMaxStateDepth) {
    ++unsavedDepth_;
    return;
  }
  saved_.push_back(gs_);
}

void Interpreter::popState() {
  if (unsavedDepth_ > 0) {
    --unsavedDepth_;
    return;
  }
  // An unbalanced Q is ignored, as viewers do.
  if (saved_.empty()) return;
  gs_ = std::move(saved_.back());
  saved_.pop_back();
}

void Interpreter::dispatch(std::string_view op, Span<const Operand> args, int depth) {
  double v[6];
  if (op == "q") {
    pushState();
  } else if (op == "Q") {
    popState();
  } else if (op == "cm") {
    if (numbers(args, 6, v)) gs_.ctm = toMatrix(v).then(gs_.ctm);
  } else if (op == "BT") {
    tm_ = tlm_ = Matrix{};
    sink_->beginTextObject();
  } else if (op == "Tj") {
    if (const Operand* s = last(args, Operand::Kind::kString)) show(s->text);
  } else if (op == "TJ") {
    if (const Operand* a = last(args, Operand::Kind::kArray)) showArray(a->items);
  } else if (op == "'") {
    moveLine(0, -gs_.leading);
    sink_->nextLine();
    if (const Operand* s = last(args, Operand::Kind::kString)) show(s->text);
  } else if (op == "\"") {
    const Operand* s = last(args, Operand::Kind::kString);
    if (args.size() >= 3 && args[args.size() - 3].kind == Operand::Kind::kNumber &&
        args[args.size() - 2].kind == Operand::Kind::kNumber) {
      gs_.wordSpace = args[args.size() - 3].number;
      gs_.charSpace = args[args.size() - 2].number;
    }
    moveLine(0, -gs_.leading);
    sink_->nextLine();
    if (s != nullptr) show(s->text);
  } else if (op == "Do") {
    if (const Operand* name = last(args, Operand::Kind::kName)) {
      invokeXObject(*name, depth);
    }
  } else {
    dispatchTextState(op, args);
  }
}

void Interpreter::dispatchTextState(std::string_view op, Span<const Operand> args) {
  double v[6];
  if (op == "Td") {
    if (numbers(args, 2, v)) moveLine(v[0], v[1]);
  } else if (op == "TD") {
    if (numbers(args, 2, v)) {
      gs_.leading = -v[1];
      moveLine(v[0], v[1]);
    }
  } else if (op == "Tm") {
    if (numbers(args, 6, v)) tm_ = tlm_ = toMatrix(v);
  } else if (op == "T*") {
    moveLine(0, -gs_.leading);
    sink_->nextLine();
  } else if (op == "Tf") {
    if (numbers(args, 1, v) && args.size() >= 2) setFont(args[args.size() - 2], v[0]);
  } else if (op == "Tc") {
    if (numbers(args, 1, v)) gs_.charSpace = v[0];
  } else if (op == "Tw") {
    if (numbers(args, 1, v)) gs_.wordSpace = v[0];
  } else if (op == "Tz") {
    if (numbers(args, 1, v)) gs_.hScale = v[0] / 100;
  } else if (op == "TL") {
    if (numbers(args, 1, v)) gs_.leading = v[0];
  } else if (op == "Ts") {
    if (numbers(args, 1, v)) gs_.rise = v[0];
  }
  // Every other operator draws nothing textual (or is garbage) and is skipped.
}

void Interpreter::moveLine(double tx, double ty) {
  tlm_ = Matrix::translation(tx, ty).then(tlm_);
  tm_ = tlm_;
}

QPDFObjectHandle Interpreter::lookupResource(const char* category, std::string_view name) {
  std::string key = "/";  // appended, not "literal" + temporary: GCC 12 -Wrestrict
  key += name;
  for (auto it = resourceStack_.rbegin(); it != resourceStack_.rend(); ++it) {
    QPDFObjectHandle found = subDict(subDict(*it, category), key.c_str());
    if (!found.isNull()) return found;
  }
  return QPDFObjectHandle::newNull();
}

void Interpreter::setFont(const Operand& name, double size) {
  gs_.fontSize = size;
  gs_.font = nullptr;
  if (name.kind != Operand::Kind::kName) return;
  for (const auto& [known, font] : fontsByName_) {
    if (known == name.text) {
      gs_.font = font;
      return;
    }
  }
  gs_.font = lookupFont(name.text);
  // A page naming absurdly many fonts is looked up the slow way past these.
  if (fontsByName_.size() < kMaxFontNames) fontsByName_.emplace_back(name.text, gs_.font);
}

// As lookupResource("/Font", name) and the font of the dictionary found,
// except that a font object read from the file's bytes is not resolved.
std::shared_ptr<const Font> Interpreter::lookupFont(std::string_view name) {
  std::string key = "/";  // appended, not "literal" + temporary: GCC 12 -Wrestrict
  key += name;
  for (auto it = resourceStack_.rbegin(); it != resourceStack_.rend(); ++it) {
    QPDFObjectHandle found = subDict(subDict(*it, "/Font"), key.c_str());
    if (found.isIndirect()) {
      if (std::shared_ptr<const Font> font = doc_->fontByReference(found)) return font;
    }
    if (!found.isNull()) return found.isDictionary() ? doc_->font(found) : nullptr;
  }
  return nullptr;
}

void Interpreter::show(std::string_view bytes) {
  if (!gs_.font) {
    // A string shown with no usable font: its bytes pass through unmapped.
    if (!noFont_) noFont_ = Font::load(QPDFObjectHandle::newNull());
    gs_.font = noFont_;
  }
  // One run, its glyphs and the decoded codes are reused from string to
  // string: a page shows thousands, many of one character each.
  TextRun& run = run_;
  run.text.clear();
  Matrix m = tm_.then(gs_.ctm);
  run.origin = m.apply(Point{0, gs_.rise});
  // Strings of a line share their matrix's scale, whose hypot is costly.
  if (m.c != scaleC_ || m.d != scaleD_) {
    scaleC_ = m.c;
    scaleD_ = m.d;
    scale_ = std::hypot(m.c, m.d);
  }
  run.size = std::abs(gs_.fontSize) * scale_;
  glyphs_.clear();

  bool vertical = gs_.font->vertical();
  double advance = 0;
  // Decoded a slice at a time: one glyph record per byte of a huge string
  // would take many times its size. A code may run past the end of a slice,
  // so each slice but the last gives up its last code to the next.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    bool lastSlice = rest.size() <= kDecodeSlice;
    std::vector<DecodedGlyph>& glyphs = decoded_;
    gs_.font->decodeInto(rest.substr(0, kDecodeSlice), &glyphs);
    if (!lastSlice && glyphs.size() > 1) glyphs.pop_back();
    size_t used = 0;
    for (const DecodedGlyph& g : glyphs) {
      size_t textBegin = run.text.size();
      run.text += g.text;
      used += static_cast<size_t>(std::max(g.codeBytes, 1));
      double spacing = gs_.charSpace + (g.wordSpace ? gs_.wordSpace : 0);
      // Vertical fonts advance downwards by one em unless they say otherwise.
      double own = vertical ? -gs_.fontSize : g.width / 1000 * gs_.fontSize * gs_.hScale;
      if (wantGlyphs_ && glyphs_.size() < kMaxGlyphsPerString) {
        glyphs_.push_back(vertical
                              ? GlyphBox{m.apply(Point{0, gs_.rise + advance}),
                                         m.apply(Point{0, gs_.rise + advance + own}), textBegin}
                              : GlyphBox{m.apply(Point{advance, gs_.rise}),
                                         m.apply(Point{advance + own, gs_.rise}), textBegin});
      }
      advance += own + (vertical ? spacing : spacing * gs_.hScale);
    }
    if (used == 0) used = kDecodeSlice;
    rest.remove_prefix(lastSlice ? rest.size() : std::min(used, rest.size()));
  }
  if (std::isfinite(advance)) {
    tm_ = (vertical ? Matrix::translation(0, advance) : Matrix::translation(advance, 0)).then(tm_);
  }
  run.end = tm_.then(gs_.ctm).apply(Point{0, gs_.rise});
  run.glyphs = glyphs_.data();
  run.glyphCount = glyphs_.size();
  sink_->showText(run);
}

void Interpreter::showArray(Span<const Operand> items) {
  bool vertical = gs_.font && gs_.font->vertical();
  for (const Operand& item : items) {
    if (item.kind == Operand::Kind::kString) {
      show(item.text);
    } else if (item.kind == Operand::Kind::kNumber && std::isfinite(item.number)) {
      double shift = -item.number / 1000 * gs_.fontSize;
      tm_ = (vertical ? Matrix::translation(0, shift) : Matrix::translation(shift * gs_.hScale, 0))
                .then(tm_);
    }
  }
}

const std::string& Interpreter::formData(QPDFObjectHandle form) {
  QPDFObjGen id = form.getObjGen();
  auto it = formCache_.find(id);
  if (it == formCache_.end()) {
    std::string data;
    doc_->readStream(form, &data);  // a stream: the caller checked
    it = formCache_.emplace(id, std::move(data)).first;
  }
  return it->second;
}

void Interpreter::invokeXObject(const Operand& name, int depth) {
  if (name.kind != Operand::Kind::kName) return;
  QPDFObjectHandle xobject = lookupResource("/XObject", name.text);
  if (!xobject.isStream()) return;
  QPDFObjectHandle dict = xobject.getDict();
  if (!dict.getKey("/Subtype").isNameAndEquals("/Form")) return;  // images hold no text
  // A form that invokes itself, directly or not, is shown once; one nested
  // too deep is not shown: both are damage that must not recurse forever.
  QPDFObjGen id = xobject.getObjGen();
  if (depth >= kMaxFormDepth ||
      std::find(activeForms_.begin(), activeForms_.end(), id) != activeForms_.end()) {
    return;
  }
  if (++formRuns_ > kMaxFormRuns) throw ContentLimitError("too many form XObjects shown");
  const std::string& data = formData(xobject);
  countBytes(data.size());

  Matrix formMatrix;
  QPDFObjectHandle m = dict.getKey("/Matrix");
  if (m.isArray() && m.getArrayNItems() == 6) {
    double v[6];
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) ok = m.getArrayItem(i).getValueAsNumber(v[i]);
    if (ok) formMatrix = toMatrix(v);
  }

  // The form runs in a state of its own and leaves the caller's untouched.
  GraphicsState outer = gs_;
  std::vector<GraphicsState> outerSaved = std::move(saved_);
  size_t outerUnsaved = unsavedDepth_;
  Matrix outerTm = tm_, outerTlm = tlm_;
  saved_.clear();
  unsavedDepth_ = 0;
  gs_.ctm = formMatrix.then(gs_.ctm);
  activeForms_.push_back(id);
  resourceStack_.push_back(dict.getKey("/Resources"));
  auto outerFonts = std::move(fontsByName_);
  fontsByName_.clear();
  runContent(data, depth + 1);
  fontsByName_ = std::move(outerFonts);
  resourceStack_.pop_back();
  activeForms_.pop_back();
  gs_ = std::move(outer);
  saved_ = std::move(outerSaved);
  unsavedDepth_ = outerUnsaved;
  tm_ = outerTm;
  tlm_ = outerTlm;
}

}  // namespace tallybox::pdf
