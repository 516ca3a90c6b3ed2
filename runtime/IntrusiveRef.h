#pragma once
// One owning reference to an intrusively counted object: copying adds a reference,
// destruction (or reset) releases one. The object's own count decides when it goes.
//
// The default traits call p->AddRef() and p->Release(); a type counted through free
// functions or another pair of members gives its own traits:
//   struct NodeRefTraits { static void AddRef(XmlNode* n) noexcept; static void Release(XmlNode* n) noexcept; };
//   using NodeRef = IntrusiveRef<XmlNode, NodeRefTraits>;
#include <utility>

namespace quelvo {

template <class T>
struct MemberRefTraits {
  static void AddRef(T* p) noexcept { p->AddRef(); }
  static void Release(T* p) noexcept { p->Release(); }
};

template <class T, class Traits = MemberRefTraits<T>>
class IntrusiveRef {
 public:
  IntrusiveRef() noexcept = default;
  // Takes over a reference the caller already owns (a creator's first one).
  static IntrusiveRef Adopt(T* p) noexcept {
    IntrusiveRef r;
    r.p_ = p;
    return r;
  }
  // Shares an object someone else owns: adds a reference.
  static IntrusiveRef Share(T* p) noexcept {
    if (p) Traits::AddRef(p);
    return Adopt(p);
  }

  IntrusiveRef(const IntrusiveRef& other) noexcept : p_(other.p_) {
    if (p_) Traits::AddRef(p_);
  }
  IntrusiveRef(IntrusiveRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  IntrusiveRef& operator=(IntrusiveRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~IntrusiveRef() { reset(); }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) Traits::Release(p);
  }
  // Gives up ownership without releasing: the caller now owns that reference.
  [[nodiscard]] T* release() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const IntrusiveRef& a, const IntrusiveRef& b) noexcept { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace quelvo
