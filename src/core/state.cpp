#include "core/state.h"

#include "core/clock.h"

namespace tallybox::core {

AppState state;

std::string tr(std::string_view zh, std::string_view en) {
  ReaderMutexLock lock(state.mu);
  return std::string(isEnglish(state.Lang) ? en : zh);
}

std::string currentLang() {
  ReaderMutexLock lock(state.mu);
  return state.Lang;
}

void markStateChanged() {
  // A writing hold, even an empty one, is what moves the version on.
  MutexLock lock(state.mu);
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

namespace {

std::string renderLogLine(const LogEntry& e, bool en) {
  const char* cls = e.Level == "WARN" ? "log-warn" : e.Level == "ERR" ? "log-err" : "log-ok";
  std::string line = "<span class=\"log-time\">[";
  line += escapeHTML(e.Time);
  line += "]</span><span class=\"";
  line += cls;
  line += "\">";
  line += escapeHTML(en ? e.En : e.Zh);
  line += "</span>";
  return line;
}

}  // namespace

void addDualLog(std::string_view level, std::string_view zh, std::string_view en) {
  MutexLock lock(state.mu);
  // The time is read under mu so that entry times never decrease.
  state.rawLogs.push_back(
      LogEntry{formatHMS(localNow()), std::string(level), std::string(zh), std::string(en)});
  const bool inStep = state.Logs.size() + 1 == state.rawLogs.size();
  if (state.rawLogs.size() > kMaxLogEntries) {
    const size_t drop = state.rawLogs.size() - kMaxLogEntries;
    state.rawLogs.erase(state.rawLogs.begin(), state.rawLogs.begin() + drop);
    if (inStep) state.Logs.erase(state.Logs.begin(), state.Logs.begin() + drop);
  }
  if (!inStep) {
    rebuildRenderedLogsLocked();
    return;
  }
  // The rendered lines matched the entries before this one: rendering the
  // new entry alone gives what a full rebuild would, without re-escaping
  // every line for each entry of a busy scan.
  state.Logs.push_back(renderLogLine(state.rawLogs.back(), isEnglish(state.Lang)));
}

void rebuildRenderedLogsLocked() {
  const bool en = isEnglish(state.Lang);
  std::vector<std::string> lines;
  lines.reserve(state.rawLogs.size());
  for (const LogEntry& e : state.rawLogs) lines.push_back(renderLogLine(e, en));
  state.Logs = std::move(lines);
}

}  // namespace tallybox::core
