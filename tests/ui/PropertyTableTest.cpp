/*
 * Checks the property hash table on its own, then the window wrappers that keep properties in a
 * shared record. The table tests work out hashes, bucket order and growth by arithmetic and
 * compare them with what the table reports. Tables are made with Create and must be given back
 * with Destroy, while wrappers release their record when they leave scope. Live counts are
 * process-wide, so they are compared with a value read earlier in the same test.
 */
#include "ui/PropertyTable.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/PropNames.h"
#include "ui/WindowRecord.h"
#include "ui/WindowRegistry.h"
#include "ui/qvWindowBase.h"

namespace quelvo {
namespace {

// The hash starts at 0 and takes h * 31 + byte for each byte, so "ab" gives 97 * 31 + 98 = 3105.
TEST(PropertyTable, ByteHashIsTimes31PlusUnsignedByte) {
  EXPECT_EQ(PropHash(""), 0u);
  EXPECT_EQ(PropHash("a"), 97u);
  EXPECT_EQ(PropHash("ab"), 97u * 31 + 98);
  // 183 * 31 + 191 = 5864. Signed bytes would be -73 and -65 and give another hash. The check also
  // needs the compiler to encode string literals as GBK.
  EXPECT_EQ(PropHash("房"), 0xB7u * 31 + 0xBFu);  // GBK bytes B7 BF, taken unsigned
  // Wraps at 32 bits: the byte sum of a long key never saturates.
  std::uint32_t h = 0;
  // With 'z' = 122 the hash passes 32 bits at the seventh byte, so 40 bytes wrap many times.
  std::string longKey(40, 'z');
  for (char c : longKey) h = h * 31u + static_cast<unsigned char>(c);
  EXPECT_EQ(PropHash(longKey), h);
  // This hash is computed at compile time and must equal the run-time one, or a lookup by PropName
  // would miss a key stored by text.
  constexpr PropName name{"OnLButtonDown"};
  EXPECT_EQ(name.hash, PropHash("OnLButtonDown"));
}

TEST(PropertyTable, KeysComeInBucketOrderNewestFirstInAChain) {
  PropertyTable* t = PropertyTable::Create();
  ASSERT_NE(t, nullptr);
  // Buckets of 11: "a" 97 -> 9, "l" 108 -> 9, "b" 98 -> 10, "c" 99 -> 0.
  EXPECT_EQ(t->Set("a", 1), 0);
  EXPECT_EQ(t->Set("l", 2), 0);
  EXPECT_EQ(t->Set("b", 3), 0);
  EXPECT_EQ(t->Set("c", 4), 0);
  // Buckets are read from 0 upwards: "c" in 0, then "l" before "a" in 9 because the later insert
  // heads the chain, then "b" in 10. Four keys stay under the threshold of 8, so no growth
  // reorders them.
  EXPECT_EQ(t->KeyTexts(), (std::vector<Text>{"c", "l", "a", "b"}));
  EXPECT_EQ(t->Set("a", 10), 1);  // replaced, not a new key
  EXPECT_EQ(t->Get("a"), 10);
  EXPECT_EQ(t->Count(), 4);
  // Replacing the value of "a" is not counted as a modification; only the four inserts are.
  EXPECT_EQ(t->ModificationCount(), 4u);
  PropertyTable::Destroy(t);
}

TEST(PropertyTable, GrowsThrough11_23_47_95AndKeepsEveryKey) {
  PropertyTable* t = PropertyTable::Create();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->BucketCount(), 11);
  EXPECT_EQ(t->Threshold(), 8);
  struct Step {
    int keys, buckets, threshold;
  };
  // Rows come in pairs: the last key count that fits, then the first that forces growth. Buckets
  // go from n to 2n + 1, and the threshold is three quarters of that rounded down, so 23 * 0.75 =
  // 17.25 gives 17.
  const Step steps[] = {{8, 11, 8}, {9, 23, 17}, {17, 23, 17}, {18, 47, 35}, {35, 47, 35}, {36, 95, 71}};
  int inserted = 0;
  for (const Step& s : steps) {
    while (inserted < s.keys) {
      std::string key = "key" + std::to_string(inserted);
      // The values i * 7 + 1 are never 0, so they cannot be confused with the 0 that Get returns
      // for a missing key.
      EXPECT_EQ(t->Set(key, inserted * 7 + 1), 0);
      ++inserted;
    }
    EXPECT_EQ(t->BucketCount(), s.buckets) << "after " << s.keys << " keys";
    EXPECT_EQ(t->Threshold(), s.threshold) << "after " << s.keys << " keys";
    // Growth redistributes the entries, so all earlier keys are read again after each step, not
    // just the new ones.
    for (int i = 0; i < inserted; ++i) {
      std::string key = "key" + std::to_string(i);
      ASSERT_TRUE(t->Has(key)) << key;
      EXPECT_EQ(t->Get(key), i * 7 + 1) << key;
    }
  }
  EXPECT_EQ(t->Count(), 36);
  // Every key sits in the bucket its stored hash names.
  int misplaced = 0, seen = 0;
  t->ForEach([&](const PropertyTable::Entry& e) {
    ++seen;
    std::string_view key(reinterpret_cast<const char*>(e.key), e.keySize);
    // Recomputing the hash from the key bytes shows that the stored one survived three rounds of
    // growth.
    if (e.hash != PropHash(key)) ++misplaced;
  });
  EXPECT_EQ(seen, 36);
  EXPECT_EQ(misplaced, 0);
  PropertyTable::Destroy(t);
}

TEST(PropertyTable, RemoveCaseAndMissingKeys) {
  PropertyTable* t = PropertyTable::Create();
  t->Set("hWnd", 5);
  EXPECT_EQ(t->Get("hwnd"), 0);  // case-sensitive
  EXPECT_FALSE(t->Has("hwnd"));
  EXPECT_EQ(t->Remove("hwnd"), 0);
  t->Set("zero", 0);
  EXPECT_TRUE(t->Has("zero"));  // a stored 0 is told apart only by Has
  EXPECT_EQ(t->Get("zero"), 0);
  EXPECT_EQ(t->Remove("hWnd"), 1);
  EXPECT_EQ(t->Remove("hWnd"), 0);
  EXPECT_EQ(t->Count(), 1);
  // A key is a zero-terminated text: bytes after a zero are not part of it.
  t->Set(std::string_view("cut\0tail", 8), 9);
  // The view above is 8 bytes long, but the key stored is just the three bytes before the zero.
  EXPECT_EQ(t->Get("cut"), 9);
  PropertyTable::Destroy(t);
}

TEST(PropertyTable, IntegerKeysAndOwnedTextValues) {
  PropertyTable* ints = PropertyTable::Create(11, 0.75f, PropertyTable::Kind::Integer, PropertyTable::Kind::Integer);
  // Half of the keys are negative, so bucket selection has to cope with a negative integer. Forty
  // keys pass the thresholds 8, 17 and 35, which leads to 95 buckets.
  for (std::intptr_t k = -20; k < 20; ++k) ints->SetInt(k * 1000003, k);
  for (std::intptr_t k = -20; k < 20; ++k) EXPECT_EQ(ints->GetInt(k * 1000003), k);
  EXPECT_EQ(ints->BucketCount(), 95);
  EXPECT_EQ(ints->RemoveInt(-20 * 1000003), 1);
  EXPECT_EQ(ints->FindInt(-20 * 1000003), nullptr);
  // Set returns 0 for a newly added key too, so the result alone proves nothing. The count does:
  // 40 keys less the removed one is 39.
  EXPECT_EQ(ints->Set("text", 1), 0);  // wrong key kind: nothing stored
  EXPECT_EQ(ints->Count(), 39);
  PropertyTable::Destroy(ints);

  PropertyTable* texts = PropertyTable::Create(11, 0.75f, PropertyTable::Kind::Text, PropertyTable::Kind::Text);
  char value[] = "first";
  texts->Set("k", reinterpret_cast<std::intptr_t>(value));
  value[0] = 'X';  // the table keeps its own copy
  EXPECT_STREQ(reinterpret_cast<const char*>(texts->Get("k")), "first");
  texts->Set("k", reinterpret_cast<std::intptr_t>("second"));
  EXPECT_STREQ(reinterpret_cast<const char*>(texts->Get("k")), "second");
  PropertyTable::Destroy(texts);
}

TEST(PropertyTable, CreationArguments) {
  EXPECT_EQ(PropertyTable::Create(-1), nullptr);
  // A load factor above zero is still refused when it is this small.
  EXPECT_EQ(PropertyTable::Create(11, 0.0000001f), nullptr);
  EXPECT_EQ(PropertyTable::Create(11, 0.0f), nullptr);
  long before = PropertyTable::LiveCount();
  PropertyTable* empty = PropertyTable::Create(0, 0.75f);
  ASSERT_NE(empty, nullptr);
  // With no buckets there is nothing to take a remainder by, so lookup and removal have to handle
  // this case before choosing a bucket.
  EXPECT_EQ(empty->Get("x"), 0);
  EXPECT_EQ(empty->Remove("x"), 0);
  empty->Set("x", 3);  // grows from no buckets to 1
  EXPECT_EQ(empty->BucketCount(), 1);
  EXPECT_EQ(empty->Get("x"), 3);
  PropertyTable::Destroy(empty);
  EXPECT_EQ(PropertyTable::LiveCount(), before);
}

TEST(WindowBase, AttachNeedsTheRegistry) {
  // This program never creates the registry: nothing could find the record, so the window
  // keeps its own procedure.
  ASSERT_FALSE(WindowRegistry::Exists());
  HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The procedure address is saved to show that a refused Attach leaves the window as it was.
  LONG_PTR before = GetWindowLongPtrW(window, GWLP_WNDPROC);
  qvWindowBase w;
  EXPECT_EQ(w.Attach(window), 0);
  EXPECT_EQ(w.GetHwnd(), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), before);
  EXPECT_EQ(w.BindExisting(window), 0);
  DestroyWindow(window);
}

EventResult NoOpWindow(HWND) { return 0; }
EventResult NoOpDrop(HWND, const wchar_t*) { return 0; }

TEST(WindowBase, PropertiesCopiesAndRecords) {
  // The inner block ends the life of a and c before the final count, so their shared record must
  // be gone by then.
  long records = WindowRecord::LiveCount();
  {
    qvWindowBase a;
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(a.GetType(), "");  // a plain base wrapper sets no type
    EXPECT_EQ(a.GetHwnd(), nullptr);
    EXPECT_EQ(a.SetProp("Answer", 42), 1);
    EXPECT_EQ(a.GetProp("Answer"), 42);
    EXPECT_EQ(a.HasProp("Answer"), 1);
    EXPECT_EQ(a.HasProp("answer"), 0);
    EXPECT_EQ(a.PropNames(), std::vector<Text>{"Answer"});
    {
      qvWindowBase b = a;  // shares the record
      EXPECT_EQ(a.Record(), b.Record());
      EXPECT_EQ(a.RefCount(), 2);
      b.SetProp("FromB", 7);
      EXPECT_EQ(a.GetProp("FromB"), 7);
    }
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(a.RemoveProp("Answer"), 1);
    EXPECT_EQ(a.RemoveProp("Answer"), 0);

    qvWindowBase c;
    // A null record is refused and c keeps its own, which the next call then replaces.
    EXPECT_EQ(c.ReplaceRecord(nullptr), 0);
    EXPECT_EQ(c.ReplaceRecord(a.Record()), 1);
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_EQ(c.GetProp("FromB"), 7);
    // The two wrappers now share one record, hence a single record above the baseline.
    EXPECT_EQ(WindowRecord::LiveCount(), records + 1);  // c's own record went

    a.SetName("主窗口");
    EXPECT_EQ(c.GetName(), "主窗口");
    a.SetName("second");
    EXPECT_EQ(a.GetName(), "second");
    a.SetType("窗口");
    EXPECT_EQ(c.GetType(), "窗口");
  }
  EXPECT_EQ(WindowRecord::LiveCount(), records);
}

TEST(WindowBase, EventSettersStoreAddressesOnly) {
  qvWindowBase w;
  w.OnDropFiles(&NoOpDrop);
  // The handler address is stored as an integer property under the name of the setter.
  EXPECT_EQ(w.GetProp("OnDropFiles"), reinterpret_cast<std::intptr_t>(&NoOpDrop));
  EXPECT_EQ(w.PropNames().size(), 1u);  // nothing else, no hover flag
  w.OnSetFocus(&NoOpWindow);
  // The key is matched byte for byte, so its spelling here has to be the one the setters use.
  EXPECT_EQ(w.HasProp("EnlableHover"), 0);
  // Each setter gets a fresh wrapper, so a flag set by one cannot hide its absence in another.
  // OnMouseIn is given null and must still set it.
  for (int which = 0; which < 3; ++which) {
    qvWindowBase h;
    if (which == 0) h.OnMouseIn(nullptr);
    if (which == 1) h.OnMouseHover(&NoOpWindow);
    if (which == 2) h.OnMouseLeave(&NoOpWindow);
    EXPECT_EQ(h.GetProp("EnlableHover"), 1) << which;
  }
  w.OnDropFiles(nullptr);
  EXPECT_EQ(w.GetProp("OnDropFiles"), 0);
}

}  // namespace
}  // namespace quelvo
