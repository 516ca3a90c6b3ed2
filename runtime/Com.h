#pragma once
// COM automation for late-bound objects: creation by programmatic identifier, property
// get and put and method calls by name, and VARIANT / SAFEARRAY conversion.
// Failures are results (an empty object, false, std::nullopt); nothing throws.
// Windows only.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quelvo::runtime {

// Initialises COM (apartment-threaded) on the calling thread for the object's lifetime;
// balanced with CoUninitialize only when the initialisation succeeded. A copy makes its
// own balanced pair on the thread that copies.
class ComInit {
 public:
  ComInit() noexcept;
  ComInit(const ComInit&) noexcept : ComInit() {}
  ComInit& operator=(const ComInit&) noexcept { return *this; }
  ~ComInit();
  bool Ok() const noexcept { return ok_; }

 private:
  bool ok_ = false;
};

// An owned VARIANT.
class Variant {
 public:
  Variant() noexcept { VariantInit(&v_); }
  ~Variant() { Clear(); }
  Variant(const Variant& other) noexcept;
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;

  // A BSTR from UTF-16 text; a BSTR from text in a code page (936 for GBK).
  static Variant FromWide(std::u16string_view text) noexcept;
  static Variant FromMultiByte(std::string_view text, unsigned codePage) noexcept;
  static Variant FromLong(long value) noexcept;
  static Variant FromBool(bool value) noexcept;
  // A one-dimensional SAFEARRAY of bytes (VT_ARRAY | VT_UI1).
  static Variant FromBytes(const void* data, std::size_t count) noexcept;

  VARTYPE Type() const noexcept { return V_VT(&v_); }
  bool Empty() const noexcept { return V_VT(&v_) == VT_EMPTY; }
  // The value as UTF-16 text (converted when it is not a string); nullopt when it has none.
  std::optional<std::u16string> ToWide() const;
  // The value as text in a code page (936 for GBK; runtime/CodePage.h converts, and a
  // failed conversion gives the empty text).
  std::optional<std::string> ToMultiByte(unsigned codePage) const;
  std::optional<long> ToLong() const noexcept;
  std::optional<bool> ToBool() const noexcept;
  // The bytes of a one-dimensional byte array (VT_ARRAY | VT_UI1 or VT_I1).
  std::optional<std::vector<std::uint8_t>> ToBytes() const;
  // The object held (VT_DISPATCH, or VT_UNKNOWN answering IDispatch), with a new reference.
  IDispatch* DetachDispatch() const noexcept;

  const VARIANT& Get() const noexcept { return v_; }
  // Clears the value and answers the VARIANT to be filled by a call.
  VARIANT* Out() noexcept {
    Clear();
    return &v_;
  }
  void Clear() noexcept;

 private:
  VARIANT v_;
};

// A reference to an automation object, driven by member names.
class Dispatch {
 public:
  Dispatch() noexcept = default;
  // Adopts a reference the caller owns.
  explicit Dispatch(IDispatch* adopted) noexcept : p_(adopted) {}
  Dispatch(const Dispatch& other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Dispatch(Dispatch&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Dispatch& operator=(Dispatch other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Dispatch() { Reset(); }

  // CLSIDFromProgID + CoCreateInstance (in-process or local server); empty on failure.
  static Dispatch Create(std::u16string_view progId) noexcept;
  // The object a variant holds; empty when it holds none.
  static Dispatch FromVariant(const Variant& value) noexcept {
    return Dispatch(value.DetachDispatch());
  }

  explicit operator bool() const noexcept { return p_ != nullptr; }
  IDispatch* Raw() const noexcept { return p_; }
  void Reset() noexcept;

  // Property read (with index arguments for parameterised properties such as "Item").
  bool Get(std::u16string_view name, Variant* result, std::span<const Variant> args = {}) const;
  // Property write.
  bool Put(std::u16string_view name, const Variant& value) const;
  // Method call; the result is optional.
  bool Call(std::u16string_view name, std::span<const Variant> args = {}, Variant* result = nullptr) const;
  bool Call(std::u16string_view name, const Variant& arg, Variant* result = nullptr) const {
    return Call(name, std::span<const Variant>(&arg, 1), result);
  }

  // The HRESULT of the last failed Create/Get/Put/Call on this thread (S_OK after success).
  static HRESULT LastError() noexcept;

 private:
  bool Invoke(std::u16string_view name, WORD flags, std::span<const Variant> args, Variant* result) const;
  IDispatch* p_ = nullptr;
};

}  // namespace quelvo::runtime
