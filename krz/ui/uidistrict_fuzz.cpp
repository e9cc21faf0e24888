// District population counts driven by the fuzzer's bytes: requests for a few
// keys, answers of any code, length and content as the authentication server
// may post them, expiry and reset; the counts are read only for records that
// exist, as the district chooser does. Nothing the server sends may end the
// client. The connection API, the mission client, the event and frame
// systems are small stand-ins here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uidistrict.h"

namespace {
unsigned s_requests, s_notices;
}  // namespace

void EventHandlerRegister(unsigned, EventHandler, int32_t) {}
void EventHandlerUnregister(unsigned, EventHandler) {}
bool GcApiIsLoggedIn() { return true; }
void GcApiLoginPortal(const wchar*, const wchar*, const wchar*, const wchar*) {}
void GcApiRequestDistrictCounts(uint32_t, uint32_t, uint32_t) { ++s_requests; }
const UiApiCalls& UiApiGetCalls() {
  static const UiApiCalls calls = [] {
    UiApiCalls c{};
    c.missionCliGetMapGameType = [](uint32_t, bool) -> uint32_t { return 0; };
    return c;
  }();
  return calls;
}
void FrameBroadcast(uint32_t, void*, void*) { ++s_notices; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DistrictCountsCreate();
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const uint8_t op = next();
    const uint32_t map = next() & 3, territory = next() & 3;
    switch (op % 6) {
      case 0: DistrictCountsRequest(map, territory); break;
      case 1: {
        // An answer: code, declared length and bytes from the input.
        const uint32_t code = (op & 0x80) ? uint32_t{GC_RESULT_CODE_DISTRICT_COUNTS} : next();
        const size_t want = next();
        std::vector<uint8_t> payload(data + i, data + i + (want < size - i ? want : size - i));
        i += payload.size();
        if (payload.size() >= 12) {
          // Mostly keys that were asked for.
          uint32_t words[2] = {map, territory};
          std::memcpy(payload.data() + 8, words, payload.size() >= 16 ? 8 : 4);
        }
        DistrictCountsOnPosted(code, payload.empty() ? nullptr : payload.data(), uint32_t(payload.size()));
        break;
      }
      case 2: DistrictCountsExpire(); break;
      case 3:
        if (DistrictCountsIsQueried(map, territory) != DISTRICT_COUNTS_NONE)
          (void)DistrictCountsGetCount(map, territory, next() % DISTRICT_COUNT_LANGUAGES);
        break;
      case 4: (void)DistrictCountsIsQueried(map, territory); break;
      default: DistrictCountsReset(); break;
    }
  }
  DistrictCountsDestroy();
  return 0;
}
