#pragma once
// One template owns every kind of native handle: it holds the value, knows the function
// that closes it and the value that means "none". Move-only; the close runs once, in
// the destructor or in reset().
//
//   using UniqueHInternet = UniqueHandle<HINTERNET, &::WinHttpCloseHandle>;
//   using UniqueHRgn = UniqueHandle<HRGN, &DeleteRgnHandle>;     // a small wrapper when the
//                                                               // close call takes more
// Pairs that borrow and give back (GetDC/ReleaseDC, SelectObject and the old object) use a
// guard object instead, written beside its users.
#include <type_traits>
#include <utility>

namespace quelvo {

template <class H, auto Close, H Invalid = H{}>
class UniqueHandle {
 public:
  using Handle = H;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(H h) noexcept : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, Invalid)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.h_, Invalid));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  // Closes what is held (if anything) and holds h instead.
  void reset(H h = Invalid) noexcept {
    H old = std::exchange(h_, h);
    if (old != Invalid) Close(old);
  }
  // Gives up ownership: the caller closes the answer.
  [[nodiscard]] H release() noexcept { return std::exchange(h_, Invalid); }

  H get() const noexcept { return h_; }
  // For creators that fill an out-parameter: closes what is held, then answers the slot.
  H* put() noexcept {
    reset();
    return &h_;
  }
  explicit operator bool() const noexcept { return h_ != Invalid; }

 private:
  H h_ = Invalid;
};

// Runs a callable once when the scope ends, unless dismissed: for clean-up that has no
// handle of its own (restoring a selected object, a mode, a counter).
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) noexcept(std::is_nothrow_move_constructible_v<F>) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) f_();
  }
  void Dismiss() noexcept { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

}  // namespace quelvo
