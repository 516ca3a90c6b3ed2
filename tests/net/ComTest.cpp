/*
 * Checks the COM wrappers: conversions in and out of Variant, calls by name through Dispatch,
 * creation by ProgID, and the pairing of COM initialisation. Member calls run against a
 * FakeDispatch on the stack, whose log and reference count show what the wrapper really did.
 * Creation uses a real automation object, so it needs one registered on the machine. Each test
 * begins with its own ComInit, which outlives the variants and references declared after it.
 */
#include "runtime/Com.h"

#include <gtest/gtest.h>

#include "tests/net/FakeDispatch.h"

namespace quelvo::runtime {
namespace {

using quelvo::testing::FakeDispatch;

TEST(Com, VariantConversions) {
  ComInit com;
  EXPECT_TRUE(com.Ok());
  EXPECT_EQ(Variant::FromWide(u"房间").ToWide(), u"房间");
  EXPECT_EQ(Variant::FromMultiByte("\xB7\xBF", 936).ToWide(), u"房");  // 房 in GBK
  EXPECT_EQ(Variant::FromWide(u"\u95F4").ToMultiByte(936), "\xBC\xE4");  // 间
  EXPECT_EQ(Variant::FromLong(-7).ToLong(), -7);
  EXPECT_EQ(Variant::FromLong(42).ToWide(), u"42");
  EXPECT_EQ(Variant::FromWide(u"17").ToLong(), 17);
  EXPECT_EQ(Variant::FromBool(true).ToBool(), true);
  EXPECT_EQ(Variant::FromBool(false).Get().boolVal, VARIANT_FALSE);
  // A failed conversion gives an empty optional, so it can't be mistaken for a real 0 or an empty
  // string.
  EXPECT_FALSE(Variant().ToWide().has_value());
  EXPECT_FALSE(Variant().ToLong().has_value());
  EXPECT_FALSE(Variant::FromWide(u"x").ToLong().has_value());

  // Zeros at both ends and in-between values above 0x7F show that the length alone bounds the data
  // and that no byte is treated as text.
  const std::uint8_t raw[] = {0, 1, 0xFF, 0x80, 0};
  Variant bytes = Variant::FromBytes(raw, sizeof raw);
  EXPECT_EQ(bytes.Type(), VT_ARRAY | VT_UI1);
  EXPECT_EQ(bytes.ToBytes(), std::vector<std::uint8_t>(raw, raw + sizeof raw));
  Variant copy = bytes;  // a deep copy, freed on its own
  bytes.Clear();
  EXPECT_EQ(copy.ToBytes()->size(), 5u);
  // No bytes at all is still a value: the result is an empty vector, not an empty optional.
  EXPECT_EQ(Variant::FromBytes(nullptr, 0).ToBytes(), std::vector<std::uint8_t>());
  EXPECT_FALSE(Variant::FromWide(u"ab").ToBytes().has_value());
  Variant moved = std::move(copy);
  // The move must leave the source empty, or both variants would free the same array.
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(moved.ToBytes()->at(2), 0xFF);
}

TEST(Com, DispatchDrivesMembersByName) {
  ComInit com;
  FakeDispatch fake;
  long value = 0;
  std::vector<std::u16string> seen;
  fake.Add(u"Value", [&](WORD flags, const std::vector<const VARIANT*>& args, VARIANT* result) -> HRESULT {
    if (flags & DISPATCH_PROPERTYPUT) {
      value = args.at(0)->lVal;
      return S_OK;
    }
    V_VT(result) = VT_I4;
    V_I4(result) = value;
    return S_OK;
  });
  fake.Add(u"Join", [&](WORD, const std::vector<const VARIANT*>& args, VARIANT* result) -> HRESULT {
    std::u16string joined;
    for (const VARIANT* a : args) joined += reinterpret_cast<const char16_t*>(a->bstrVal);
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocString(reinterpret_cast<const wchar_t*>(joined.c_str()));
    return S_OK;
  });
  fake.Add(u"Fails", [](WORD, const std::vector<const VARIANT*>&, VARIANT*) -> HRESULT { return E_FAIL; });

  // The count starts at 1 for the fake itself and this makes it 2. Dispatch adopts that reference,
  // so a copy gives 3, the end of the copy 2, and Reset brings it back to 1.
  fake.AddRef();
  Dispatch d(&fake);
  EXPECT_TRUE(d.Put(u"Value", Variant::FromLong(5)));
  Variant v;
  EXPECT_TRUE(d.Get(u"Value", &v));
  EXPECT_EQ(v.ToLong(), 5);
  Variant args[] = {Variant::FromWide(u"a"), Variant::FromWide(u"b"), Variant::FromWide(u"c")};
  EXPECT_TRUE(d.Call(u"Join", args, &v));
  EXPECT_EQ(v.ToWide(), u"abc");  // arguments arrive in the caller's order
  EXPECT_FALSE(d.Call(u"Fails"));
  EXPECT_EQ(Dispatch::LastError(), E_FAIL);
  // An unknown name fails in the lookup, before Invoke, which is why the log below has no entry
  // for it. The failing member was invoked and does appear.
  EXPECT_FALSE(d.Call(u"Missing"));
  EXPECT_EQ(Dispatch::LastError(), DISP_E_UNKNOWNNAME);
  // Reading a property is logged as "Call Value", since the fake writes "Put" only for calls
  // flagged as a property put.
  EXPECT_EQ(fake.log, (std::vector<std::string>{"Put Value", "Call Value", "Call Join", "Call Fails"}));

  {
    Dispatch shared = d;
    EXPECT_EQ(fake.refs, 3);
  }
  EXPECT_EQ(fake.refs, 2);
  d.Reset();
  EXPECT_EQ(fake.refs, 1);
  EXPECT_FALSE(d.Call(u"Join"));
}

TEST(Com, CreateByProgId) {
  ComInit com;
  EXPECT_FALSE(Dispatch::Create(u"Quelvo.NoSuchObject"));
  EXPECT_TRUE(FAILED(Dispatch::LastError()));
  Dispatch regex = Dispatch::Create(u"VBScript.RegExp");
  ASSERT_TRUE(regex);
  EXPECT_TRUE(regex.Put(u"Pattern", Variant::FromWide(u"b+")));
  Variant result;
  ASSERT_TRUE(regex.Call(u"Test", Variant::FromWide(u"abb"), &result));
  EXPECT_EQ(result.ToBool(), true);
  // An object handed back inside a variant.
  ASSERT_TRUE(regex.Call(u"Execute", Variant::FromWide(u"abb"), &result));
  // The object arrives as an IDispatch inside the variant, and FromVariant gives it a wrapper of
  // its own. A variant holding a number yields an empty one, as checked at the end.
  Dispatch matches = Dispatch::FromVariant(result);
  ASSERT_TRUE(matches);
  Variant count;
  ASSERT_TRUE(matches.Get(u"Count", &count));
  // The pattern b+ takes both letters of "bb" in one match, so the count is 1, not 2.
  EXPECT_EQ(count.ToLong(), 1);
  EXPECT_FALSE(Dispatch::FromVariant(Variant::FromLong(1)));
}

TEST(Com, InitialisationIsBalancedPerObject) {
  {
    ComInit a;
    // Copying counts as another initialisation, so each of the two destructors has one to undo.
    ComInit b(a);
    EXPECT_TRUE(a.Ok());
    EXPECT_TRUE(b.Ok());
  }
  // Every pair was balanced: the thread can still take another model.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // S_OK means the thread was not initialised. One left over would give S_FALSE or
  // RPC_E_CHANGED_MODE instead.
  EXPECT_EQ(hr, S_OK);
  // Undoes this test's own call, so later tests on the thread can choose their model.
  if (SUCCEEDED(hr)) CoUninitialize();
}

}  // namespace
}  // namespace quelvo::runtime
