// Fuzzes the manifests and the mission version cache. The first byte chooses:
// bit 0 the map kind (0 or 1, a game map); bit 1 takes the rest of the input as
// the version cache file (file 5 of the archive, read on map entered and
// written back, and decoded directly: an accepted image must write back to an
// image that reads the same). Otherwise the rest is steps {selector, length,
// length bytes}: an even selector composes manifest messages (0x196, 0x194,
// 0x195, 0x19d, 0x18c) from the bytes into the plain stream of a keyed
// channel-0 connection (the real parser and dispatch), an odd one settles the
// download requests so the completion runs. Downloads go to a recording file
// client. Nothing may crash, assert, hang or leak; every input ends with the
// manifest stop.
#include <cstring>
#include <iterator>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "krz/mission/cli/msclipriv.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

constexpr uint32_t kIds[] = {0x196, 0x194, 0x195, 0x19d, 0x18c};

void CheckCache(const uint8_t* data, size_t size) {
  MissionVersionCache cache = {};
  if (!MissionVersionCacheDecode(data, unsigned(size), 0, &cache)) return;
  TArray<uint8_t> image;
  MissionVersionCacheEncode(cache, &image);
  MissionVersionCache again = {};
  ASSERT(MissionVersionCacheDecode(image.Data(), image.Count(), 0, &again));
  ASSERT(!memcmp(cache.versions, again.versions, sizeof(cache.versions)));
  ASSERT(!memcmp(cache.mask, again.mask, sizeof(cache.mask)) && cache.fileTime == again.fileTime);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  const uint32_t kind = data[0] & 1;
  const bool cacheFile = data[0] & 2;
  ModCliFuzzSession("manifest_fuzz").Run([&] {
    ModCliFakeFileClientInstall();
    MissionCliContext* context = MissionCliGetContext();
    context->map = kind;
    MsgChannel* channel = MsgChannelAcquire(0, nullptr, nullptr);
    ModCliPlainConn conn(0x51);
    if (cacheFile) {
      unsigned error = 0;
      if (HFile file = FileOpenId(MISSION_VERSION_FILE, FILE_OPEN_WRITE, &error)) {
        FileWrite(file, data + 1, unsigned(size - 1));
        HandleClose(file);
      }
      CheckCache(data + 1, size - 1);
      context->map = 0;
      conn.Feed({0x8c, 0x01});  // map entered: the cache is read
      MissionCliSetLanguage(1);
    } else {
      ModCliForEachStep(data + 1, size - 1, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
        if (selector & 1)
          ModCliFakeFileClientFinish();
        else
          conn.Feed(ModCliComposeStream(channel, kIds, unsigned(std::size(kIds)), bytes));
        ASSERT(context->manifestPhase <= 2 && context->manifestType <= MANIFEST_TYPES);
        for (const TArray<uint8_t>& buffer : context->manifest.buffers)
          ASSERT(buffer.Count() <= MISSION_MANIFEST_MAX_BYTES);
        ASSERT(context->manifest.queue.Count() <= MISSION_VERSION_MISSIONS + 16 + 1024);
      });
    }
    MsgChannelRelease(channel);
    MissionCliManifestStop();
    MissionCliContextReset();
    FileArchiveDelete(nullptr, MISSION_VERSION_FILE);
  });
  return 0;
}
