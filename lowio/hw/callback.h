// A callback that can carry its object: what the platform calls back (an
// interrupt vector, the tick demand, an exit cleanup, the terminate
// handler) and what the door calls back (the shell runner, the session's
// opened hook).
//
// A Callback is either a plain function or a function given a context
// pointer (usually the object it belongs to: Callback::to<&T::method>(obj)
// calls obj.method()). It never allocates and is three pointers, trivially
// copyable, so it can sit in a vector table and be called from the
// platform's interrupt path as cheaply as a function pointer. Callbacks
// compare equal when they call the same function with the same context,
// which is how a saved vector is told from the driver's own and how an
// object takes back the cleanup it registered. The context is not owned:
// whoever installs a callback bound to an object removes it before the
// object goes.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace lowio::hw {

template <typename Signature>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  using Plain = R (*)(Args...);
  using WithContext = R (*)(void* context, Args...);

  constexpr Callback() noexcept = default;
  constexpr Callback(std::nullptr_t) noexcept {}
  constexpr Callback(Plain plain) noexcept : plain_(plain) {}
  // A lambda without captures is a plain function.
  template <typename F>
  requires(std::is_class_v<F>&& std::is_convertible_v<F, Plain>) constexpr Callback(F function) noexcept
      : plain_(static_cast<Plain>(function)) {}
  constexpr Callback(WithContext function, void* context) noexcept : withContext_(function), context_(context) {}

  // Calls (object.*Method)(args...); a void callback drops what the
  // method returns.
  template <auto Method, typename T>
  static constexpr Callback to(T& object) noexcept {
    return Callback(
        [](void* context, Args... args) -> R {
          if constexpr (std::is_void_v<R>) {
            (static_cast<T*>(context)->*Method)(std::forward<Args>(args)...);
          } else {
            return (static_cast<T*>(context)->*Method)(std::forward<Args>(args)...);
          }
        },
        &object);
  }

  R operator()(Args... args) const {
    if (withContext_ != nullptr) return withContext_(context_, std::forward<Args>(args)...);
    return plain_(std::forward<Args>(args)...);
  }
  explicit constexpr operator bool() const noexcept { return plain_ != nullptr || withContext_ != nullptr; }
  constexpr bool operator==(const Callback&) const noexcept = default;

 private:
  Plain plain_ = nullptr;
  WithContext withContext_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace lowio::hw
