#include "platform/launch.h"

#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/wide_text.h"

namespace tallybox::platform {
namespace {

// Quotes one argument by the rules CommandLineToArgvW reads back.
void appendQuoted(const std::wstring& arg, std::wstring* cmd) {
  cmd->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      cmd->append(backslashes * 2 + 1, L'\\');
    else
      cmd->append(backslashes, L'\\');
    backslashes = 0;
    cmd->push_back(c);
  }
  cmd->append(backslashes * 2, L'\\');
  cmd->push_back(L'"');
}

}  // namespace

core::Status launchDetached(const std::string& program, const std::vector<std::string>& args) {
  std::wstring cmd;
  appendQuoted(widen(program), &cmd);
  for (const std::string& a : args) {
    cmd.push_back(L' ');
    appendQuoted(widen(a), &cmd);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    return core::Status::Error("start " + program + ": " + osErrorText(GetLastError()));
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return core::Status::OK();
}

void openBrowser(const std::string& url) {
  (void)launchDetached("rundll32", {"url.dll,FileProtocolHandler", url});
}

void openFileManager(const std::string& folder) { (void)launchDetached("explorer", {folder}); }

}  // namespace tallybox::platform
