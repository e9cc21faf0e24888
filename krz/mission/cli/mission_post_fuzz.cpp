// Fuzzes the mission client's outside inputs of the map connection: the input
// is a sequence of steps {selector, length, length bytes}. Selector 0 writes
// the bytes as the reconnect record (file 11) and then reconnects from it and
// reads its target; 1, 2 and 3 post result code 29, 30 or 31 with the bytes as
// the payload. Nothing may crash or assert.
#include <cstdlib>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/mission/cli/msclipriv.h"
#include "testing/modcli/modclitest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("mission_post_fuzz", false);
    s->Run([] { MissionCliRegisterConnectHandler(); });
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    return s;
  }();
  static const uint32_t kCodes[] = {29, 30, 31};
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at] % 4;
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    std::vector<uint8_t> bytes(data + at, data + at + length);
    at += length;
    if (selector) {
      session->Post(kCodes[selector - 1], bytes);
      continue;
    }
    session->Run([&] {
      unsigned error = 0;
      HFile file = FileOpenId(MISSION_RECONNECT_FILE, FILE_OPEN_WRITE, &error);
      if (file) {
        static const uint8_t none = 0;
        FileWrite(file, bytes.empty() ? &none : bytes.data(), unsigned(bytes.size()));
        HandleClose(file);
      }
      MissionCliReconnect();
      uint8_t target[MISSION_TARGET_BYTES];
      MissionCliGetReconnectTarget(target);
    });
  }
  session->Run([] { MissionCliModuleReset(); });
  return 0;
}
