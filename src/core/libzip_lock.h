// One process-wide lock around the libzip calls that convert entry times.
#ifndef TALLYBOX_CORE_LIBZIP_LOCK_H_
#define TALLYBOX_CORE_LIBZIP_LOCK_H_

#include <mutex>

namespace tallybox::core {

// libzip converts entry times with mktime() when it reads a zip directory
// and with localtime() when it writes one; in glibc both rewrite the shared
// time-zone state, so every module that opens or writes a zip holds this
// lock around those calls. Never held with state.mu or ledgerMu.
inline std::mutex& libzipTimeMutex() {
  static std::mutex m;
  return m;
}

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_LIBZIP_LOCK_H_
