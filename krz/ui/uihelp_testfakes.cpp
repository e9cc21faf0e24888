// Recording forms of the UI helpers' neighbours (see the header).
#include "krz/ui/uihelp_testfakes.h"

#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapupdate.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstex.h"
#include "krz/download/dnapi.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"

// Stands in for the downloads, map, composites, guild and mission calls that the UI helpers make.
// Most functions append a text line to g_help.calls, while the plain queries only read fields of
// g_help, so a test sets those fields first, runs the helper and compares the lines. Composite
// pictures are either counting handles or real textures, chosen by g_help.realTextures.
// HelpFakesReset belongs before each test, since all of this state is shared.
HelpFakes g_help;

// Assigning a fresh object also zeroes the texture counters. A counting texture still open at this
// point adds its later release to the new counts, so close such handles before the reset.
void HelpFakesReset() { g_help = HelpFakes(); }

namespace {

// Counts follow the object's life, not its handles: duplicates share one object, so duplicating a
// handle and closing the copy changes neither counter.
class Counted final : public CHandleObject {
 public:
  Counted() { ++g_help.texturesMade; }
  ~Counted() override { ++g_help.texturesReleased; }
};

std::string Num(uint64_t v) { return std::to_string(v); }

// A 4 x 4 texture of one colour, or a counting handle without a device.
HandleRec* Picture(uint32_t argb) {
  // The real builder needs a graphics device, so tests without one must leave here first.
  if (!g_help.realTextures) return HelpCountingTexture();
  return GrBuildColorTexture(&argb);
}

}  // namespace

HandleRec* HelpCountingTexture() { return HandleCreate(new Counted, "HTest", 0, nullptr, nullptr); }

// --- downloads

int32_t DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
  // Ids 5 and 9 with flags 2 are recorded as "DownloadRequest 5 9 flags 2". With a count of 0 the
  // ids pointer is not read.
  std::string line = "DownloadRequest";
  for (unsigned i = 0; i < count; ++i) line += " " + Num(ids[i]);
  g_help.calls.push_back(line + " flags " + Num(flags));
  return 1;
}
void DownloadCancelRequests() { g_help.calls.push_back("DownloadCancelRequests"); }
void DownloadRequestCoreManifest() { g_help.calls.push_back("DownloadRequestCoreManifest"); }
void DownloadTrackBegin(bool pending, bool loadingScreen) {
  // The bools widen to 0 or 1: pending without a loading screen gives "DownloadTrackBegin 1 0".
  g_help.calls.push_back("DownloadTrackBegin " + Num(pending) + " " + Num(loadingScreen));
}
void DownloadTrackEnd() { g_help.calls.push_back("DownloadTrackEnd"); }
// Writes through all six pointers unchecked, so none may be null. The poll leaves no line in the
// call list.
void DownloadPollProgress(uint32_t* signature, unsigned* percent, unsigned* phase, uint64_t* bytes,
                          uint32_t* rate, int32_t* filesRemaining) {
  *signature = g_help.key;
  *percent = g_help.percent;
  *phase = g_help.phase;
  *bytes = g_help.bytes;
  *rate = g_help.rate;
  *filesRemaining = g_help.remaining;
}

// --- the map

bool MapIsCreated() { return g_help.mapCreated; }
void MapGetCamera(float posOut[3], float targetOut[3]) {
  // The size comes from the g_help arrays, because sizeof on the array parameter would give the
  // size of a pointer.
  memcpy(posOut, g_help.eye, sizeof(g_help.eye));
  memcpy(targetOut, g_help.target, sizeof(g_help.target));
}
void MapRenderSnapshot(const Vec3& eye, const Vec3& target, const Vec3& up, HandleRec* renderTarget) {
  (void)renderTarget;
  // Fractions are cut towards zero, so expected lines hold whole numbers: a z of -3.5 is recorded
  // as -3.
  auto v = [](const Vec3& p) {
    return Num(int64_t(p.x)) + "," + Num(int64_t(p.y)) + "," + std::to_string(int(p.z));
  };
  g_help.calls.push_back("MapRenderSnapshot " + v(eye) + " " + v(target) + " " + v(up));
}

// --- composites

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId, uint32_t* waitFile) {
  g_help.calls.push_back("CompositeLoadItemUiTexture " + Num(itemId));
  // Icon caches pass this value on to WaitForFile, so a non-zero iconWaitFile makes the cached
  // icon a temporary one.
  if (waitFile) *waitFile = g_help.iconWaitFile;
  return Picture(0xFF808080u);
}
HGrTexture CompositeLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags, uint32_t* waitFile) {
  g_help.calls.push_back("CompositeLoadUiTextureFlags " + Num(fileId) + " " + Num(itemFlags));
  if (waitFile) *waitFile = g_help.iconWaitFile;
  return Picture(0xFF808080u);
}
HGrTexture CompositeLoadUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint16_t color,
                                         uint8_t material, uint32_t* waitFile) {
  // Arguments are recorded in the order file, item flags, colour, material, for example
  // "CompositeLoadUiTextureColored 777 4 1 9".
  g_help.calls.push_back("CompositeLoadUiTextureColored " + Num(fileId) + " " + Num(itemFlags) +
                         " " + Num(color) + " " + Num(material));
  if (waitFile) *waitFile = g_help.iconWaitFile;
  return Picture(0xFF808080u);
}
HGrTexture CompositeCreateEmblemTexture(unsigned resolution) {
  g_help.calls.push_back("CompositeCreateEmblemTexture " + Num(resolution));
  if (!g_help.realTextures) return HelpCountingTexture();
  // Resolution 0 gives a side of 128, any other value 64. CompositeComposeTeamTexture uses the
  // same rule, so its picture fits this texture exactly; change both together.
  const uint32_t side = resolution ? 64 : 128;
  return GrTextureCreateBlank(GR_FORMAT_ARGB8888, {side, side}, 0, 0);
}
// Paints the cape: the left half red with a design (grey without), the right
// half blue with a team colour (grey without), with a light band across the
// top quarter of the texture so that its turn shows.
void CompositeComposeTeamTexture(HGrTexture texture, unsigned resolution,
                                 const CompositeTabard* tabard, uint32_t teamColorId) {
  g_help.calls.push_back("CompositeComposeTeamTexture " + Num(resolution) + " " +
                         (tabard ? "design " + Num(tabard->color1) : std::string("none")) +
                         " team " + Num(teamColorId));
  // A counting handle is no texture and cannot be painted. The call has been recorded by now, so
  // tests without a device still see it.
  if (!g_help.realTextures) return;
  const uint32_t side = resolution ? 64 : 128;
  std::vector<uint32_t> bits(side * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t left = tabard ? 0xFFB03030u : 0xFF808080u;
      const uint32_t right = teamColorId ? 0xFF3050B0u : 0xFF808080u;
      // The band is tested first and so covers both halves. With side 128, rows 0 to 31 are band,
      // then columns 0 to 63 are left and 64 to 127 right.
      bits[y * side + x] = y < side / 4 ? 0xFFF0E0A0u : x < side / 2 ? left : right;
    }
  void* levels[1] = {bits.data()};
  HGrTexture source = GrTextureCreate(levels, GR_FORMAT_ARGB8888, {side, side}, 1, 0);
  GrTextureBltWhole(texture, {0, 0}, source, 0);
  // The source only carries the pixels to the caller's texture, which stays the caller's; this
  // handle is owned here.
  HandleClose(source);
}

// --- module clients

const uint32_t* GuildCliGetGuildCape(uint32_t guildIndex) {
  // The index is recorded but does not select anything: each guild gets the same pointer, whose
  // memory the test must keep alive.
  g_help.calls.push_back("GuildCliGetGuildCape " + Num(guildIndex));
  return g_help.guildCape;
}
void MissionCliGetConnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  // The source array in HelpFakes has 24 bytes, so MISSION_TARGET_BYTES may not grow beyond that
  // without enlarging it.
  memcpy(target, g_help.connectTarget, MISSION_TARGET_BYTES);
}
