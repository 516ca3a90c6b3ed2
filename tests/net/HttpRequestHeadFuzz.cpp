// Fuzz entry for the request-head reader: any bytes, read whole and in two pieces. The
// reading of a prefix never contradicts the whole, and a complete head stays within
// its bytes and its limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/HttpRequestHead.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelvo;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HeadLimits small;
  small.requestLine = 64;
  small.headerBlock = 128;
  small.headerCount = 4;
  for (const HeadLimits& limits : {HeadLimits{}, small}) {
    HeadReading whole = ReadRequestHead(bytes, limits);
    if (whole.status == HeadStatus::kComplete) {
      const RequestHead& h = whole.head;
      Check(whole.consumed <= size);
      Check(h.fields.size() <= limits.headerCount);
      Check(Within(h.method, bytes) && Within(h.target, bytes));
      Check(h.path.empty() || h.path.front() == '/' || h.path == "*");
      for (const HeaderField& f : h.fields) Check(Within(f.name, bytes) && Within(f.value, bytes));
      for (char c : h.target) Check(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F);
      // The head read again from its own bytes reads the same.
      HeadReading again = ReadRequestHead(bytes.substr(0, whole.consumed), limits);
      Check(again.status == HeadStatus::kComplete && again.consumed == whole.consumed);
    } else {
      Check((whole.status == HeadStatus::kIncomplete) == (HeadStatusCode(whole.status) == 0));
    }
    // A prefix is incomplete, or already refused the same way, or complete at the same place.
    std::string_view prefix = bytes.substr(0, size / 2);
    HeadReading part = ReadRequestHead(prefix, limits);
    if (part.status == HeadStatus::kComplete) {
      Check(whole.status == HeadStatus::kComplete && whole.consumed == part.consumed);
    } else if (part.status != HeadStatus::kIncomplete) {
      Check(part.status == whole.status);
    }
  }
  return 0;
}
