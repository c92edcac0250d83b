#include "platform/launch.h"

#include <windows.h>

#include <string>
#include <thread>
#include <utility>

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

core::Status launchDetached(const std::string& program, const std::vector<std::string>& args,
                            OnProgramEnd onEnd) {
  if (recordLaunchForTesting(program, args)) return core::Status::OK();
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
  if (!onEnd) {
    CloseHandle(pi.hProcess);
    return core::Status::OK();
  }
  std::thread([process = pi.hProcess, onEnd = std::move(onEnd)] {
    DWORD code = 1;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process, &code);
    CloseHandle(process);
    onEnd(ended && code == 0);
  }).detach();
  return core::Status::OK();
}

void openBrowser(const std::string& url, std::function<void(bool opened)> onOutcome) {
  // rundll32's exit status says nothing about the browser: only a launcher
  // that cannot be started counts as a failure here.
  const core::Status started = launchDetached("rundll32", {"url.dll,FileProtocolHandler", url});
  if (onOutcome) onOutcome(started.ok());
}

void openFileManager(const std::string& folder) { (void)launchDetached("explorer", {folder}); }

}  // namespace tallybox::platform
