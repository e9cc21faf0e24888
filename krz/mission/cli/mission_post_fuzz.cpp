// Fuzzes the mission client's outside inputs of the map connection: the input
// is a sequence of steps {selector, length, length bytes}. Selector 0 writes
// the bytes as the reconnect record (file 11) and then reconnects from it and
// reads its target; 1, 2 and 3 post result code 29, 30 or 31 with the bytes as
// the payload. Nothing may crash or assert.
//
// The steps of an input go to the context as posted events in one round trip
// (a record step as a code of this target's own, handled in its turn), and the
// process's one session is reset between inputs: the time goes to the
// client, not to waiting for the context's frames.
#include <mutex>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/event/event.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/modcli.h"
#include "testing/modcli/modclitest.h"

namespace {

// The posted code of a record step: one no client answers.
constexpr uint32_t kRecordStep = 0x7fffff00;

void WriteRecordAndReconnect(const uint8_t* bytes, uint32_t count) {
  unsigned error = 0;
  HFile file = FileOpenId(MISSION_RECONNECT_FILE, FILE_OPEN_WRITE, &error);
  if (file) {
    static const uint8_t none = 0;
    FileWrite(file, count ? bytes : &none, count ? count : 1);
    HandleClose(file);
  }
  MissionCliReconnect();
  uint8_t target[MISSION_TARGET_BYTES];
  MissionCliGetReconnectTarget(target);
}

void OnRecordStep(const EventInfo* info, const void* data) {
  uint32_t code = 0, bytes = 0;
  const uint8_t* payload = nullptr;
  if (ModCliReadPosted(info, data, &code, &payload, &bytes) && code == kRecordStep)
    WriteRecordAndReconnect(payload, bytes);
}

ModCliSession& Session() {
  static ModCliSession& session = [] () -> ModCliSession& {
    ModCliSession& s = ModCliFuzzSession("mission_post_fuzz");
    s.Run([] {
      MissionCliRegisterConnectHandler();
      EventHandlerRegister(EVENT_POSTED, OnRecordStep, 0);
    });
    return s;
  }();
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint32_t kCodes[] = {29, 30, 31};
  ModCliSession& session = Session();
  std::vector<ModCliPosted> steps;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at] % 4;
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    steps.push_back({selector ? kCodes[selector - 1] : kRecordStep,
                     std::vector<uint8_t>(data + at, data + at + length)});
    at += length;
  }
  session.PostAll(steps);
  session.Run([&] {
    MissionCliModuleReset();
    // The harness keeps every post it saw; nothing here reads them.
    std::lock_guard<std::mutex> guard(session.Harness().m_lock);
    session.Harness().m_posts.clear();
  });
  return 0;
}
