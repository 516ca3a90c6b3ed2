// Fuzz entry for the reader: parse (as GBK and as UTF-16), then write (in UTF-16 and in
// GBK), copy, read the written text back and compare. A GBK text must also read exactly as
// its decoding by the text layer reads as UTF-16 (blanks may be added after it, so that
// short inputs reach the reader of large texts). Any difference or failed re-read is a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(quelvo::JsonDocument& doc) {
  using quelvo::JsonDocument;
  std::u16string written = doc.ToJsonWide();
  std::u16string pretty = doc.ToJsonWide(u"", true);
  Check(doc.ToJsonWide(u"", false, true, 1) == written);
  // The GBK text is the text layer's GBK form of the UTF-16 one, however it is made.
  Check(doc.ToJson() == quelvo::WideToAnsi(written, quelvo::kCodePageGbk));
  Check(doc.ToJson("", true, false) == quelvo::WideToAnsi(doc.ToJsonWide(u"", true, false), quelvo::kCodePageGbk));
  JsonDocument copy = doc.CopyValue();
  Check(copy.ToJsonWide() == written);
  Check(copy.TypeOf() == doc.TypeOf() && copy.Count() == doc.Count());
  // Written text reads back. One round normalises line breaks (a lone \n escape reads as
  // CR LF); from then on the text is stable.
  JsonDocument again;
  Check(again.ParseWide(written, false));
  std::u16string normal = again.ToJsonWide();
  JsonDocument third;
  Check(third.ParseWide(normal, false));
  Check(third.ToJsonWide() == normal);
  JsonDocument fromPretty;
  Check(fromPretty.ParseWide(pretty, false));
  Check(fromPretty.ToJsonWide() == normal);
}

// The GBK reading against the text layer's decoding read as UTF-16.
void SameAsDecoded(const quelvo::JsonDocument& doc, const std::string& gbk, bool decode, bool ok, int code,
                   int position) {
  std::u16string wide = quelvo::AnsiToWide(gbk.substr(0, gbk.find('\0')), quelvo::kCodePageGbk);
  quelvo::JsonDocument reference;
  int referenceCode = 0, referencePosition = -1;
  bool referenceOk = reference.ParseWide(wide, decode, &referenceCode, &referencePosition);
  Check(ok == referenceOk && code == referenceCode && position == referencePosition);
  Check(doc.TypeOf() == reference.TypeOf());
  Check(doc.ToJsonWide() == reference.ToJsonWide());
  Check(doc.ToJsonWide(u"", false, false) == reference.ToJsonWide(u"", false, false));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quelvo::JsonDocument;
  if (size == 0) return 0;
  bool decode = data[0] & 1;
  bool wide = data[0] & 2;
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::size_t length = size - 1;
  long before = quelvo::JsonLiveNodeCount();
  {
    JsonDocument doc;
    int code = 0, position = -1;
    bool ok;
    if (wide) {
      std::u16string units(length / 2, u'\0');
      for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
      ok = doc.ParseWide(units, decode, &code, &position);
    } else {
      std::string gbk(text, length);
      if (data[0] & 4) gbk.append(300, data[0] & 8 ? '\n' : ' ');
      ok = doc.Parse(std::string_view(gbk), decode, &code, &position);
      SameAsDecoded(doc, gbk, decode, ok, code, position);
    }
    Check(ok == (code == 0));
    Check(code == 0 || (code <= -2 && code >= -6));
    Check(position >= 0);
    if (ok) {
      Check(position == 0);
      RoundTrip(doc);
    } else {
      Check(doc.Count() == 0);
      Check(doc.GetTextWide().empty());
    }
  }
  Check(quelvo::JsonLiveNodeCount() == before);
  return 0;
}
