// Fuzz entry for the readers: the first byte chooses the reader (Huya page, Douyu room
// information, Douyu room player after a live room), the rest is the answer. Whatever the
// answer, the result keeps its rules: a failure exactly when no address was found, a
// result text, and JSON that reads back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/RoomReaders.h"
#include "app/RoomResult.h"
#include "json/JsonDocument.h"
#include "text/Encoding.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelvo;
  using namespace quelvo::app;
  if (size == 0) return 0;
  const TextView answer(reinterpret_cast<const char*>(data + 1), size - 1);
  long before = JsonLiveNodeCount();
  {
    RoomResult r;
    switch (data[0] % 3) {
      case 0:
        r.service = Service::kHuya;
        ReadHuyaPage(answer, r);
        break;
      case 1:
        r.service = Service::kDouyu;
        if (ReadDouyuRoomInfo(answer, r)) {
          Check(!r.failure.Failed() && r.error.empty());
          return 0;
        }
        break;
      default:
        r.service = Service::kDouyu;
        Check(ReadDouyuRoomInfo("{\"code\":0,\"data\":{\"show_status\":1}}", r));
        ReadDouyuRoomPlayer(answer, r);
        break;
    }
    Check(r.found == !r.failure.Failed());
    Check(r.found == !StreamAddress(r).empty());
    Check(!ResultText(r).empty());
    Check(r.failure.Failed() == !Describe(r.failure).empty());

    JsonDocument doc;
    Check(doc.Parse(Utf8ToAnsi(ResultJson(r)), true));
    Check(doc.GetText("failure.kind") == (r.failure.Failed() ? FailureKindName(r.failure.kind) : ""));
    Check(doc.TypeOf("url") == (r.found ? kJsonString : kJsonNull));
    Check(doc.TypeOf("error") == (r.found ? kJsonNull : kJsonString));
  }
  Check(JsonLiveNodeCount() == before);
  return 0;
}
