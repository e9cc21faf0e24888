// Fuzzes channel 0's receive rows through the mission client's session: the
// input after its first byte is the plain message stream of a keyed channel-0
// connection (enciphered with the server's mirror state first, so the fuzzer
// steers the parser and the handlers rather than the cipher). The first
// byte's bit 0 gives a current map (the default map). Every input starts from
// a fresh connection and a reset of the module clients; nothing may crash or
// assert.
#include <cstring>
#include <memory>
#include <cstdlib>
#include <vector>

#include "base/rtl/assert.h"
#include "engine/map/mapapi.h"
#include "krz/mission/cli/msclifakes.h"
#include "krz/mission/cli/msclipriv.h"
#include "net/msg/msgconn.h"
#include "testing/modcli/modclitest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("mission_msg_fuzz", false);
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    return s;
  }();
  if (!size) return 0;
  static const uint8_t key[20] = {0x4e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  const bool map = data[0] & 1;
  session->Run([&] {
    // Manifests download through a recording file client.
    ModCliFakeFileClientInstall();
    if (map) MapLoad(u"(null)", 0, nullptr, nullptr);
    ModCliReceivePlainStream(key, data + 1, size - 1);
    const MissionCliContext* context = MissionCliGetContext();
    ASSERT(context->text.Count() <= MISSION_TEXT_MAX_CHARS);
    ASSERT(context->mapId <= MISSION_MAP_NONE && context->districtLanguage <= MISSION_LANGUAGE_NONE);
    for (const auto& table : context->config) ASSERT(table.Count() <= MISSION_CONFIG_MAX_ENTRIES);
    MissionCliModuleReset();
    MapDestroy();
  });
  MissionFakeCalls();
  return 0;
}
