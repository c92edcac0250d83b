// The month's print pack: made on the page's word, its progress, the months
// there are to choose from, and the file itself for the browser to save.
// Answers are JSON documents of their own; a refusal is a 4xx status with
// {"error": <text in the current language>, "errorZh": ..., "errorEn": ...}.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "control/handlers.h"
#include "control/request.h"
#include "core/state.h"
#include "invoice/archive_listing.h"
#include "invoice/month_pack.h"
#include "platform/open_file.h"
#include "platform/path.h"

namespace tallybox::control {
namespace {

constexpr size_t kChunkBytes = size_t{64} << 10;

void writeJSON(httplib::Response& w, int status, const nlohmann::json& doc) {
  w.status = status;
  // Paths and sellers come from file names, which need not be valid UTF-8.
  w.set_content(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                "application/json");
}

void writeError(httplib::Response& w, int status, const std::string& zh, const std::string& en) {
  writeJSON(w, status, {{"error", core::tr(zh, en)}, {"errorZh", zh}, {"errorEn", en}});
}

std::string downloadAddress(const std::string& month, bool english) {
  return "/api/pack/file?month=" + month + "&lang=" + (english ? "en" : "zh");
}

// "attachment" with the name as UTF-8 (RFC 6266), and an ASCII name for
// clients that read only the plain parameter.
std::string attachment(const std::string& month, const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : name) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '_' || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return "attachment; filename=\"" + month + "_Reimbursement_Pack.pdf\"; filename*=UTF-8''" +
         encoded;
}

}  // namespace

void handlePack(const httplib::Request& r, httplib::Response& w) {
  const std::string month = decodeFields(r.body, {"month"})["month"];
  const invoice::MonthPack made = invoice::makeMonthPack(month);
  if (!made.ok) return writeError(w, made.badRequest ? 400 : 500, made.errorZh, made.errorEn);
  writeJSON(w, 200,
            {{"path", made.path},
             {"name", platform::baseName(made.path)},
             {"invoices", made.invoices},
             {"total", static_cast<double>(made.cents) / 100},
             {"notPlaced", made.notPlaced},
             {"download", downloadAddress(month, made.english)}});
}

void handlePackProgress(const httplib::Request& /*r*/, httplib::Response& w) {
  const invoice::PackProgress p = invoice::packProgress();
  writeJSON(w, 200,
            {{"running", p.running}, {"month", p.month}, {"done", p.done}, {"total", p.total}});
}

void handlePackMonths(const httplib::Request& /*r*/, httplib::Response& w) {
  writeJSON(w, 200, {{"months", invoice::packMonths()}});
}

void handlePackFile(const httplib::Request& r, httplib::Response& w) {
  const std::string month = r.get_param_value("month");
  if (!invoice::isMonthName(month)) {
    return writeError(w, 400, "月份格式应为 YYYY-MM: " + month,
                      "The month must read YYYY-MM: " + month);
  }
  const std::string lang = r.get_param_value("lang");
  std::string outputDir;
  bool english = false;
  {
    core::ReaderMutexLock lock(core::state.mu);
    outputDir = core::state.OutputDir;
    english = lang.empty() ? core::isEnglish(core::state.Lang) : core::isEnglish(lang);
  }
  // Only a pack's own name at the archive root: nothing the request says
  // becomes part of a path but a month of seven checked characters.
  const std::string name = invoice::packFileName(month, english);
  std::string error;
  std::shared_ptr<std::FILE> file(
      outputDir.empty()
          ? nullptr
          : platform::openForReading(platform::joinClean({outputDir, name}), &error).release(),
      [](std::FILE* f) {
        if (f != nullptr) std::fclose(f);
      });
  long size = -1;
  if (file && std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size < 0) {
    return writeError(w, 404, "还没有 " + month + " 的打印包: " + name,
                      "No print pack of " + month + " yet: " + name);
  }
  w.status = 200;
  w.set_header("Content-Disposition", attachment(month, name));
  w.set_content_provider(static_cast<size_t>(size), "application/pdf",
                         [file](size_t offset, size_t length, httplib::DataSink& sink) {
                           std::string chunk(std::min(length, kChunkBytes), '\0');
                           if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
                             return false;
                           const size_t n = std::fread(chunk.data(), 1, chunk.size(), file.get());
                           // A file cut short meanwhile ends the answer early.
                           return n > 0 && sink.write(chunk.data(), n);
                         });
}

}  // namespace tallybox::control
