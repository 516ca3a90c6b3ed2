/*
 * Implements IDispatch over a table of callbacks, so tests can script an automation object and
 * read back how it was driven. A caller first turns a name into an id through GetIDsOfNames, then
 * passes that id to Invoke, which logs the call and runs the callback.
 */
#pragma once
// An automation object of the tests' own: members by name, every call recorded.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/Com.h"

namespace quelvo::testing {

class FakeDispatch final : public IDispatch {
 public:
  // Answers a call: the arguments in the caller's order; fills *result; an HRESULT.
  using Member = std::function<HRESULT(WORD flags, const std::vector<const VARIANT*>& args, VARIANT* result)>;

  void Add(const std::u16string& name, Member member) {
    // The id is the index plus one, so it must be taken before the push. Ids start at 1 because 0
    // is DISPID_VALUE and negative ids are reserved.
    ids_[name] = static_cast<DISPID>(members_.size() + 1);
    members_.push_back({name, std::move(member)});
  }
  std::vector<std::string> log;  // "Put Type", "Call Open", ...
  long refs = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts and never deletes, so the fake must outlive every reference handed out.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }  // lives on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1) return E_INVALIDARG;
    // The lookup is case-sensitive: a name must be spelled exactly as it was added.
    auto it = ids_.find(reinterpret_cast<const char16_t*>(names[0]));
    if (it == ids_.end()) {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = it->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (id < 1 || id > static_cast<DISPID>(members_.size())) return DISP_E_MEMBERNOTFOUND;
    auto& m = members_[static_cast<std::size_t>(id - 1)];
    std::vector<const VARIANT*> args;
    // DISPPARAMS holds arguments last first. Walking it backwards restores the caller's order: c,
    // b, a becomes a, b, c.
    for (UINT i = params->cArgs; i > 0; --i) args.push_back(&params->rgvarg[i - 1]);
    // Narrows unit by unit, which keeps only ASCII names readable in the log.
    std::string name(m.first.begin(), m.first.end());
    // Logged before the checks and the callback, so calls that then fail are recorded too.
    log.push_back(std::string(flags & DISPATCH_PROPERTYPUT ? "Put " : "Call ") + name);
    // Automation requires a property put to pass its value as the one named argument,
    // DISPID_PROPERTYPUT. A wrapper that forgets this fails here, before the member runs.
    if ((flags & DISPATCH_PROPERTYPUT) && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
      return DISP_E_PARAMNOTOPTIONAL;
    return m.second(flags, args, result);
  }

 private:
  std::map<std::u16string, DISPID> ids_;
  std::vector<std::pair<std::u16string, Member>> members_;
};

}  // namespace quelvo::testing
