// NoDestructor<T>: a T built in place on first use and never destroyed, for
// function-local statics that threads may still use while the process exits
// (destroying them then would pull the object from under those threads).
//
//   Executor& pipelineExecutor() {
//     static core::NoDestructor<Executor> executor(4);
//     return *executor;
//   }
#ifndef TALLYBOX_CORE_NO_DESTRUCTOR_H_
#define TALLYBOX_CORE_NO_DESTRUCTOR_H_

#include <new>
#include <utility>

namespace tallybox::core {

template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  // The object is left alive on purpose; see above.
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() { return *get(); }
  T* operator->() { return get(); }
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace tallybox::core

#endif  // TALLYBOX_CORE_NO_DESTRUCTOR_H_
