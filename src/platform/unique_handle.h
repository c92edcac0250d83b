// Ownership of one open system object: a file descriptor on POSIX, a HANDLE
// on Windows. The object is closed when its owner goes.
#ifndef TALLYBOX_PLATFORM_UNIQUE_HANDLE_H_
#define TALLYBOX_PLATFORM_UNIQUE_HANDLE_H_

namespace tallybox::platform {

#ifdef _WIN32
using NativeHandle = void*;  // HANDLE; both null and INVALID_HANDLE_VALUE mean none
inline constexpr NativeHandle kNoHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;
#endif

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(NativeHandle h) : h_(h) {}
  ~UniqueHandle() { (void)close(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      (void)close();
      h_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  NativeHandle get() const { return h_; }
  bool valid() const;
  // Closes the object now. False when the system reported an error closing
  // it (a write-back that failed); the handle is gone either way.
  bool close();
  NativeHandle release() {
    const NativeHandle h = h_;
    h_ = kNoHandle;
    return h;
  }

 private:
  NativeHandle h_ = kNoHandle;
};

}  // namespace tallybox::platform

#endif  // TALLYBOX_PLATFORM_UNIQUE_HANDLE_H_
