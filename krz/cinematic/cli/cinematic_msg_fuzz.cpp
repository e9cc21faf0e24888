// Fuzzes the cinematic client's channel-0 rows with updates between pieces.
// The input is steps {selector, length, length bytes}: an even selector
// composes cinematic messages (0xfd..0x104) from the bytes into the plain
// stream of a keyed channel-0 connection (the real parser and dispatch); an odd
// one updates a running cinematic by selector / 2 hundredths of a second, or
// asks to skip. The neighbours are the recording fake without its record.
// Every input ends with the reset; nothing may crash, assert, hang or leak.
#include <iterator>
#include <vector>

#include "base/rtl/assert.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/cinematic/cli/ciclifake.h"
#include "krz/cinematic/cli/ciclipriv.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {
constexpr uint32_t kIds[] = {0xfd, 0xfe, 0xff, 0x100, 0x101, 0x102, 0x103, 0x104};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession& session = CinematicFakeFuzzSession("cinematic_msg_fuzz");
  session.Run([&] {
    CinematicFake& fake = CinematicFakeState();
    fake = CinematicFake();
    fake.record = false;
    fake.valid = {7};
    CinematicCliSetCallsForTest(CinematicFakeCalls());
    MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
    ModCliPlainConn conn(0x52);
    ModCliForEachStep(data, size, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
      if (!(selector & 1)) {
        conn.Feed(ModCliComposeStream(channel, kIds, unsigned(std::size(kIds)), bytes));
      } else if (CinematicCliIsRunning()) {
        float position[3], lookAt[3], fov = 0;
        uint32_t flags = 0;
        CinematicCliUpdate(float(selector >> 1) / 100.0f, position, lookAt, &fov, &flags);
        ASSERT(fov >= 0.5f && fov <= 2.4f);
      } else {
        CinematicCliSkip();
      }
      ASSERT(CinematicCliGetContext()->buffer.size() <= CINEMATIC_BUFFER_MAX);
    });
    MsgChannelRelease(channel);
    CinematicCliReset();
    CinematicCliSetCallsForTest(nullptr);
  });
  return 0;
}
