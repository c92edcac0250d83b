#include "core/state.h"

#include "core/clock.h"

namespace tallybox::core {

AppState state;

std::string tr(std::string_view zh, std::string_view en) {
  std::lock_guard<std::mutex> lock(state.mu);
  return std::string(isEnglish(state.Lang) ? en : zh);
}

std::string currentLang() {
  std::lock_guard<std::mutex> lock(state.mu);
  return state.Lang;
}

void addDualLog(std::string_view level, std::string_view zh, std::string_view en) {
  std::lock_guard<std::mutex> lock(state.mu);
  // The time is read under mu so that entry times never decrease.
  state.rawLogs.push_back(
      LogEntry{formatHMS(localNow()), std::string(level), std::string(zh), std::string(en)});
  if (state.rawLogs.size() > kMaxLogEntries) {
    state.rawLogs.erase(state.rawLogs.begin(),
                        state.rawLogs.begin() + (state.rawLogs.size() - kMaxLogEntries));
  }
  rebuildRenderedLogsLocked();
}

std::string escapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void rebuildRenderedLogsLocked() {
  // Requires: mu held.
  const bool en = isEnglish(state.Lang);
  std::vector<std::string> lines;
  lines.reserve(state.rawLogs.size());
  for (const LogEntry& e : state.rawLogs) {
    const char* cls = e.Level == "WARN" ? "log-warn" : e.Level == "ERR" ? "log-err" : "log-ok";
    std::string line = "<span class=\"log-time\">[";
    line += escapeHTML(e.Time);
    line += "]</span><span class=\"";
    line += cls;
    line += "\">";
    line += escapeHTML(en ? e.En : e.Zh);
    line += "</span>";
    lines.push_back(std::move(line));
  }
  state.Logs = std::move(lines);
}

}  // namespace tallybox::core
