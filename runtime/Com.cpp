/*
 * Creates automation objects and drives their members by name, with values passed in and out as
 * owned VARIANTs. Create turns the identifier into a class through a process-wide table and makes
 * an instance; Get, Put and Call then share Invoke, which resolves the name on each call, lays out
 * the arguments and fills the result. Their outcomes pass through Record into a per-thread value
 * that LastError reads, while the Variant conversions leave that value alone. COM has to be
 * initialised on the thread before Create, for example by a ComInit that outlives the objects.
 */
#include "runtime/Com.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "runtime/CodePage.h"

namespace quelvo::runtime {
namespace {

thread_local HRESULT g_lastError = S_OK;

// Success codes other than S_OK, such as S_FALSE, are stored as they are and still count as true.
bool Record(HRESULT hr) noexcept {
  g_lastError = hr;
  return SUCCEEDED(hr);
}

const wchar_t* W(const char16_t* s) noexcept { return reinterpret_cast<const wchar_t*>(s); }

// Registry look-ups are slow and a programmatic identifier's class does not change while
// the process runs, so each one found is remembered.
bool ClassOf(const std::u16string& progId, CLSID* clsid) noexcept {
  static std::mutex mutex;
  static std::map<std::u16string, CLSID> known;
  {
    // The lock is dropped before the registry look-up, so a slow look-up does not hold up other
    // threads. Two threads may then look up the same identifier; emplace keeps the first entry.
    std::lock_guard lock(mutex);
    auto it = known.find(progId);
    if (it != known.end()) {
      *clsid = it->second;
      return Record(S_OK);
    }
  }
  // A failed look-up is not remembered, so a class registered later can still be found.
  if (!Record(CLSIDFromProgID(W(progId.c_str()), clsid))) return false;
  std::lock_guard lock(mutex);
  known.emplace(progId, *clsid);
  return true;
}

}  // namespace

ComInit::ComInit() noexcept {
  HRESULT hr = CoInitialize(nullptr);
  // S_FALSE (already initialised) still needs its balancing call; a different threading
  // model (RPC_E_CHANGED_MODE) does not.
  ok_ = SUCCEEDED(hr);
}

ComInit::~ComInit() {
  if (ok_) CoUninitialize();
}

Variant::Variant(const Variant& other) noexcept {
  // VariantCopy first clears its destination, so the destination must already be a valid VARIANT.
  VariantInit(&v_);
  VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
}

Variant::Variant(Variant&& other) noexcept {
  // The bitwise copy takes over the string, array or reference; emptying the source leaves one
  // owner to free it.
  v_ = other.v_;
  VariantInit(&other.v_);
}

Variant& Variant::operator=(const Variant& other) noexcept {
  if (this != &other) {
    Clear();
    VariantCopy(&v_, const_cast<VARIANT*>(&other.v_));
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    Clear();
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

void Variant::Clear() noexcept {
  VariantClear(&v_);
  // VariantClear can refuse, for example on a locked array; the type becomes VT_EMPTY in either
  // case.
  VariantInit(&v_);
}

Variant Variant::FromWide(std::u16string_view text) noexcept {
  Variant r;
  BSTR s = SysAllocStringLen(W(text.data()), static_cast<UINT>(text.size()));
  // Empty text still gives a VT_BSTR of length 0; only a failed allocation leaves VT_EMPTY.
  if (s) {
    V_VT(&r.v_) = VT_BSTR;
    V_BSTR(&r.v_) = s;
  }
  return r;
}

Variant Variant::FromMultiByte(std::string_view text, unsigned codePage) noexcept {
  std::u16string wide;
  MultiByteToWide(codePage, text, wide);  // a failed conversion gives the empty text
  return FromWide(wide);
}

Variant Variant::FromLong(long value) noexcept {
  Variant r;
  V_VT(&r.v_) = VT_I4;
  V_I4(&r.v_) = value;
  return r;
}

Variant Variant::FromBool(bool value) noexcept {
  Variant r;
  V_VT(&r.v_) = VT_BOOL;
  V_BOOL(&r.v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

Variant Variant::FromBytes(const void* data, std::size_t count) noexcept {
  Variant r;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
  if (!array) return r;
  // With a count of 0 data is not read and may be null; the result is an array without elements,
  // not VT_EMPTY.
  if (count) {
    void* p = nullptr;
    if (FAILED(SafeArrayAccessData(array, &p))) {
      SafeArrayDestroy(array);
      return r;
    }
    std::memcpy(p, data, count);
    SafeArrayUnaccessData(array);
  }
  // The type is set last, so the early returns above hand back an empty Variant.
  V_VT(&r.v_) = VT_ARRAY | VT_UI1;
  V_ARRAY(&r.v_) = array;
  return r;
}

std::optional<std::u16string> Variant::ToWide() const {
  if (V_VT(&v_) == VT_BSTR) {
    BSTR s = V_BSTR(&v_);
    // A null BSTR is a valid empty string. The length comes from SysStringLen, so embedded zero
    // units are kept.
    return std::u16string(reinterpret_cast<const char16_t*>(s ? s : L""), s ? SysStringLen(s) : 0);
  }
  // VariantChangeType would turn VT_EMPTY into an empty string, hiding that there is no value.
  if (V_VT(&v_) == VT_EMPTY) return std::nullopt;
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_BSTR))) return std::nullopt;
  BSTR s = V_BSTR(&t);
  std::u16string r(reinterpret_cast<const char16_t*>(s ? s : L""), s ? SysStringLen(s) : 0);
  // The converted string belongs to t and is freed once its text is copied.
  VariantClear(&t);
  return r;
}

std::optional<std::string> Variant::ToMultiByte(unsigned codePage) const {
  auto wide = ToWide();
  if (!wide) return std::nullopt;
  std::string text;
  WideToMultiByte(codePage, *wide, text);  // a failed conversion gives the empty text
  return text;
}

std::optional<long> Variant::ToLong() const noexcept {
  // Without this test VT_EMPTY would convert to 0.
  if (V_VT(&v_) == VT_EMPTY) return std::nullopt;
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_I4))) return std::nullopt;
  return V_I4(&t);
}

std::optional<bool> Variant::ToBool() const noexcept {
  if (V_VT(&v_) == VT_EMPTY) return std::nullopt;
  VARIANT t;
  VariantInit(&t);
  if (FAILED(VariantChangeType(&t, const_cast<VARIANT*>(&v_), 0, VT_BOOL))) return std::nullopt;
  return V_BOOL(&t) != VARIANT_FALSE;
}

std::optional<std::vector<std::uint8_t>> Variant::ToBytes() const {
  VARTYPE vt = V_VT(&v_);
  SAFEARRAY* array = nullptr;
  if (vt == (VT_ARRAY | VT_UI1) || vt == (VT_ARRAY | VT_I1)) {
    array = V_ARRAY(&v_);
  } else if (vt == (VT_BYREF | VT_ARRAY | VT_UI1) || vt == (VT_BYREF | VT_ARRAY | VT_I1)) {
    // A by-reference array is reached through one more pointer; it stays the property of whoever
    // lent it.
    array = V_ARRAYREF(&v_) ? *V_ARRAYREF(&v_) : nullptr;
  } else {
    return std::nullopt;
  }
  std::vector<std::uint8_t> r;
  if (!array) return r;
  if (SafeArrayGetDim(array) != 1) return std::nullopt;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return std::nullopt;
  // An array without elements has its upper bound one below the lower, such as 0 and -1, and gives
  // an empty vector rather than nullopt.
  if (upper < lower) return r;
  void* p = nullptr;
  if (FAILED(SafeArrayAccessData(array, &p))) return std::nullopt;
  const auto* b = static_cast<const std::uint8_t*>(p);
  // Both bounds are inclusive: 0 and 4 give 4 - 0 + 1 = 5 bytes.
  r.assign(b, b + (static_cast<std::size_t>(upper) - lower + 1));
  SafeArrayUnaccessData(array);
  return r;
}

IDispatch* Variant::DetachDispatch() const noexcept {
  VARTYPE vt = V_VT(&v_);
  IUnknown* unknown = nullptr;
  if (vt == VT_DISPATCH) unknown = V_DISPATCH(&v_);
  else if (vt == VT_UNKNOWN) unknown = V_UNKNOWN(&v_);
  if (!unknown) return nullptr;
  IDispatch* d = nullptr;
  // QueryInterface adds the reference the caller must release; the variant keeps its own.
  if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) return nullptr;
  return d;
}

void Dispatch::Reset() noexcept {
  if (p_) {
    p_->Release();
    p_ = nullptr;
  }
}

Dispatch Dispatch::Create(std::u16string_view progId) noexcept {
  // The view need not end in a zero, which CLSIDFromProgID requires, so it is copied.
  std::u16string id(progId);
  CLSID clsid;
  if (!ClassOf(id, &clsid)) return Dispatch();
  IDispatch* d = nullptr;
  if (!Record(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d))))
    return Dispatch();
  return Dispatch(d);
}

HRESULT Dispatch::LastError() noexcept { return g_lastError; }

bool Dispatch::Invoke(std::u16string_view name, WORD flags, std::span<const Variant> args,
                      Variant* result) const {
  if (!p_) return Record(E_POINTER);
  std::u16string member(name);
  LPOLESTR names[1] = {const_cast<LPOLESTR>(W(member.c_str()))};
  DISPID id = DISPID_UNKNOWN;
  if (!Record(p_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;

  // Arguments go right to left; the callee only reads them, so shallow copies serve.
  std::vector<VARIANTARG> argv(args.size());
  // With three arguments, args[0] lands in argv[2] and args[2] in argv[0]. The copies own nothing
  // and are not cleared; args must outlive the call.
  for (std::size_t i = 0; i < args.size(); ++i) argv[args.size() - 1 - i] = args[i].Get();
  DISPPARAMS params{};
  params.rgvarg = argv.empty() ? nullptr : argv.data();
  params.cArgs = static_cast<UINT>(argv.size());
  DISPID putId = DISPID_PROPERTYPUT;
  if (flags & DISPATCH_PROPERTYPUT) {
    // Automation requires the new value of a property to be passed as an argument named
    // DISPID_PROPERTYPUT; it sits in argv[0].
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  Variant ignored;
  // Out() clears result before the call, so result must not be one of args. An unwanted result
  // goes to ignored, whose destructor frees it.
  VARIANT* out = (flags & DISPATCH_PROPERTYPUT) ? nullptr : (result ? result->Out() : ignored.Out());
  EXCEPINFO info{};
  UINT argError = 0;
  HRESULT hr = p_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, out, &info, &argError);
  // The callee may hand back exception texts; they are ours to free.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  // The server's own code says more than DISP_E_EXCEPTION, which stays when scode is 0.
  if (hr == DISP_E_EXCEPTION && info.scode) hr = info.scode;
  return Record(hr);
}

bool Dispatch::Get(std::u16string_view name, Variant* result, std::span<const Variant> args) const {
  // Both flags are passed because a late-bound caller cannot tell whether the server exposes the
  // name as a property or a method.
  return Invoke(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, result);
}

bool Dispatch::Put(std::u16string_view name, const Variant& value) const {
  return Invoke(name, DISPATCH_PROPERTYPUT, std::span<const Variant>(&value, 1), nullptr);
}

bool Dispatch::Call(std::u16string_view name, std::span<const Variant> args, Variant* result) const {
  return Invoke(name, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, result);
}

}  // namespace quelvo::runtime
