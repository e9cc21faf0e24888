// Fuzzes the cinematic script object: the input is a script. It is built,
// tokens 1 and 2 are bound to two valid agents, it begins, every track is
// played, and it advances in steps of 0.1 s (the camera read at each) until it
// has nothing pending or 600 steps passed; then it is destroyed. The
// neighbours are the recording fake without its record. Nothing may crash,
// assert, hang or leak.
#include <cmath>

#include "base/rtl/assert.h"
#include "krz/cinematic/cli/ciclicalls.h"
#include "krz/cinematic/cli/ciclifake.h"
#include "krz/cinematic/cli/cicliscript.h"
#include "krz/cinematic/cinematiccli.h"
#include "testing/modcli/modclitest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession& session = CinematicFakeFuzzSession("cinescript_fuzz");
  session.Run([&] {
    CinematicFake& fake = CinematicFakeState();
    fake = CinematicFake();
    fake.record = false;
    fake.map = true;
    fake.valid = {7, 8};
    fake.pos[7] = {1, 2, 3};
    CinematicCliSetCallsForTest(CinematicFakeCalls());
    {
      CineScript script(data, unsigned(size));
      script.Bind(1, 7, u"Mhenlo");
      script.Bind(2, 8, u"Cynn");
      script.Begin();
      for (unsigned track = 0; track < script.TrackCount(); ++track) script.PlayTrack(track);
      script.AskToEnd();
      for (int step = 0; step < 600 && script.CommandsPending(); ++step) {
        script.Advance(0.1f);
        float position[3], lookAt[3], fov = 0;
        if (script.GetCamera(position, lookAt, &fov)) ASSERT(fov >= 0.5f && fov <= 2.4f);
        if (step % 50 == 7) script.Stop();
      }
      script.RestoreVolumes();
    }
    CinematicCliSetCallsForTest(nullptr);
  });
  return 0;
}
