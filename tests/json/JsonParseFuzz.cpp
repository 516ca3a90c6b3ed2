// Fuzz entry for the reader: parse (as GBK and as UTF-16), then write, copy, read the
// written text back and compare. Any difference or failed re-read is a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/JsonDocument.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void RoundTrip(quelvo::JsonDocument& doc) {
  using quelvo::JsonDocument;
  std::u16string written = doc.ToJsonWide();
  std::u16string pretty = doc.ToJsonWide(u"", true);
  Check(doc.ToJsonWide(u"", false, true, 1) == written);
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
      ok = doc.Parse(std::string_view(text, length), decode, &code, &position);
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
