// An advisory lock between running copies of the program, taken around the
// read-modify-write of one ledger. It lives on a lock file beside the ledger
// ("<ledger>.lock"), never on the ledger itself: the ledger is replaced by a
// rename on every save, and a lock on the replaced file would guard nothing.
// The lock file stays in place; deleting it would let two copies lock two
// different files of that name.
#ifndef TALLYBOX_INVOICE_LEDGER_LOCK_H_
#define TALLYBOX_INVOICE_LEDGER_LOCK_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/result.h"

namespace tallybox::invoice {

class LedgerFileLock {
 public:
  // Opens the lock file `lockPath` (UTF-8), creating it if needed; does not
  // lock yet. Fails with "cannot open lock file <path>: <why>".
  static core::Result<LedgerFileLock> open(const std::string& lockPath);

  // Takes the lock, waiting up to `timeout` for another holder to let go;
  // blocks the calling thread meanwhile. Fails with "cannot lock <path>:
  // still held after <n> ms" or "cannot lock <path>: <why>". Held until the
  // object is destroyed.
  core::Status lock(std::chrono::milliseconds timeout);

  LedgerFileLock(LedgerFileLock&& other) noexcept;
  LedgerFileLock& operator=(LedgerFileLock&& other) noexcept;
  LedgerFileLock(const LedgerFileLock&) = delete;
  LedgerFileLock& operator=(const LedgerFileLock&) = delete;
  // Releases the lock.
  ~LedgerFileLock();

 private:
  LedgerFileLock(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void release();

  std::string path_;
  intptr_t handle_;  // a file descriptor, or a Windows HANDLE; -1 when none
};

}  // namespace tallybox::invoice

#endif  // TALLYBOX_INVOICE_LEDGER_LOCK_H_
