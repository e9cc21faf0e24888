// The loading screen (see ldframe.h).
#include "krz/ui/loading/ldframe.h"

#include <algorithm>
#include <cstring>

#include "base/os/addr.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapupdate.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/loading/ldframe_internal.h"
#include "krz/ui/uiart.h"

namespace {

// Module state: one loading screen at a time.
uint32_t s_count = 0;
FrameId s_frame = 0;
// Set in OnCreate before MakeBackground and MakeChildren, which both look up the map's record
// through it.
uint32_t s_mapId = 0;
// OnCreate assigns the flags afresh, so a finishing mark left by an earlier loading screen cannot
// stop the ticks of the next one.
constexpr uint32_t kFlagShown = 0x1, kFlagFinishing = 0x2;
uint32_t s_flags = 0;
// The windowed frame rate from before the loading screen; OnDestroy writes this one value to both
// display modes.
uint32_t s_savedMetric = 0;
// The tracker key whose progress is on screen. It starts at 0, so a tracker still reporting key 0
// leaves the initial texts alone.
uint32_t s_lastKey = 0;
uint32_t s_lastTime = 0;
// Rebuilt by MakeBackground and not cleared on destruction, so it keeps describing the last
// loading screen's picture.
LdFrameBackground s_background{};

constexpr uint32_t kMetricFrameRate = GR_METRIC_FRAME_RATE;
constexpr uint32_t kLoadingFrameRate = 60;
constexpr uint32_t kCapsSnapshot = 0x80000;
constexpr uint32_t kMapNoLivePicture = 855;
constexpr uint32_t kMapWordRegion = 2, kMapWordName = 29;
constexpr uint32_t kFileBanner = 205453;
constexpr uint32_t kUpdateMs = 100;

constexpr uint32_t kTextStatusIdle = 680, kTextStatusSmall = 681, kTextStatusLarge = 682;
constexpr uint32_t kTextStatusDecompressing = 683, kTextStatusLoading = 684,
                   kTextStatusFailed = 685, kTextRemaining = 686, kTextRemainingUnknown = 1;
constexpr uint32_t kTextServer = 8;

constexpr uint32_t kRegionFiles[LD_FRAME_REGIONS] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
    164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
    283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

// The map's record, or null for a map id that is no map (ids come from
// servers).
const uint8_t* MapRecord(uint32_t mapId) {
  // Valid ids are 0 to CONST_MISSION_MAPS - 1. The picture and the name look the record up
  // separately, so callers must each handle null.
  if (mapId < CONST_MISSION_MAPS) return ConstMissionGetClientData(mapId);
  LogMsgA(1, "Loading screen for map %u, which is no map: no name, the default picture", mapId);
  return nullptr;
}

HGrTexture OpenFile(uint32_t fileId, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return GrTextureCreateFromFile(path, flags);
}

// --- the background

struct Picture {
  HGrTexture texture = nullptr;
  Vec2 texSize{1, 1};
  Vec2 texPos{0, 0};
  Vec2 dims{0, 0};
};

// Doubles from 1 until side is reached or 1024 stops it: 512 stays 512, 600 and 800 become 1024,
// and 1920 is cut to 1024.
uint32_t PowerOfTwoAtMost1024(uint32_t side) {
  uint32_t p = 1;
  while (p < side && p < 1024) p <<= 1;
  return p;
}

// A picture of the map from its mission camera; false when the device cannot
// take one or gives no pixels back.
bool TakeLivePicture(Picture* out) {
  const uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
  const uint32_t width = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CX);
  const uint32_t height = GrDeviceGetMetric(nullptr, GR_METRIC_BACKBUFFER_CY);
  // The size test also keeps the aspect ratio below from dividing by zero. Leaving here is
  // harmless to the overlays, which are not hidden yet.
  if (!(caps & kCapsSnapshot) || !width || !height) return false;
  GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.308997f, 48000.0f,
                         float(width) / float(height), GR_PERSPECTIVE_DIAGONAL);
  float eye[3], target[3];
  MapGetCamera(eye, target);
  const Vec3 e{eye[0], eye[1], eye[2]}, t{target[0], target[1], target[2]}, up{0, 0, -1};
  GrTransformLookAt(GR_TRANSFORM_VIEW, e, t, up);
  // From here on there must be no early return: AvShowOverlays at the end is what brings the
  // overlays back, also when the read-back fails. The snapshot is rendered and flushed before the
  // pixels are read.
  AvHideOverlays();
  MapRenderSnapshot(e, t, up, nullptr);
  GrDeviceFlush(nullptr);
  const ImgDims screen{width, height};
  void** shot = GrImageAlloc(GR_FORMAT_ARGB8888, screen, 1, nullptr);
  const uint32_t dims[2] = {width, height};
  // After a device loss (or on a driver without read-back) no pixels come:
  // the caller shows the region picture rather than uninitialised memory.
  const bool read = GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, shot[0]);
  bool made = false;
  if (read) {
    // Each side is rounded on its own, so an 800 by 600 screen is stretched into a 1024 by 1024
    // texture. The proportions survive because dims below keeps the screen's 800 by 600 as the
    // natural size.
    const ImgDims side{PowerOfTwoAtMost1024(width), PowerOfTwoAtMost1024(height)};
    void** scaled = GrImageAlloc(GR_FORMAT_ARGB8888, side, 1, nullptr);
    GrImageResample(scaled, nullptr, GR_FORMAT_ARGB8888, side, shot, nullptr, GR_FORMAT_ARGB8888,
                    screen, 1.0f);
    out->texture = GrTextureCreate(scaled, GR_FORMAT_ARGB8888, side, 1, 0x30);
    GrImageFree(scaled);
    out->texSize = {1, 1};
    out->texPos = {0, 0};
    out->dims = {float(width), float(height)};
    // A texture that could not be created counts as no picture, and MakeBackground then falls back
    // to the region picture.
    made = out->texture != nullptr;
  } else {
    LogMsgA(1, "Loading screen: the live picture could not be read back; region picture instead");
  }
  // The full-size image is freed on both paths; the scaled copy exists only when the read
  // succeeded and is freed there.
  GrImageFree(shot);
  AvShowOverlays();
  return made;
}

// Overwrites all four fields of the picture, so nothing a failed live attempt left in them
// survives.
void TakeRegionPicture(Picture* out) {
  const uint8_t* record = MapRecord(s_mapId);
  // Without a record the region is 0, which selects the default picture.
  const uint32_t region = record ? LoadU32(record + 4 * kMapWordRegion) : 0;
  const uint32_t file = LdFrameRegionPicture(region);
  out->texture = OpenFile(file, 0x10);
  // Must follow the reset of s_background in MakeBackground, or the file id would be wiped again.
  s_background.regionFile = file;
  // Insets the picture by half a texel on each edge of a 1024 by 512 texture: horizontally it runs
  // from 0.5/1024 to 1023.5/1024. Sampling then starts and ends at the centres of the edge texels,
  // so filtering does not reach past the border.
  out->texSize = {1 - 1.0f / 1024, 1 - 1.0f / 512};
  out->texPos = {0.5f / 1024, 0.5f / 512};
  out->dims = {1024, 768};
}

// Removes an existing background child first, so the child code is free when the new image is
// created. Layer -1 puts the picture below the texts and the bar, which use layers 1 and 2.
void MakeBackground(FrameId frame, bool background) {
  if (const FrameId old = FrameGetChild(frame, LD_CHILD_BACKGROUND)) FrameDestroy(old);
  const FrameId image = FrameCreate(frame, 0x2080, LD_CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
  FrameSetLayer(image, -1);
  FrameSetHideWithInterface(image, 0);

  Picture picture;
  bool live = false;
  // Clears regionFile too, which therefore stays 0 when the live picture succeeds and
  // TakeRegionPicture does not run.
  s_background = {};
  if (s_mapId != kMapNoLivePicture && background) {
    // The flag arrives with the Game frame's notice: without a current map
    // there is nothing to photograph.
    if (MapIsCreated())
      live = TakeLivePicture(&picture);
    else
      LogMsgA(1, "Loading screen: no current map for the live picture; region picture instead");
  }
  // Covers every way to end up without a live picture: the flag is off, the map is excluded, no
  // map is current, or the device gave nothing.
  if (!live) TakeRegionPicture(&picture);
  s_background.live = live;
  s_background.width = picture.dims.x;
  s_background.height = picture.dims.y;

  const uint32_t bufferOp = 7, stageCount = 1, colorOp = 9, alphaOp = 0, texFlags = 0x20612;
  HGrMaterial material =
      GrMaterialCreatePasses(1, &bufferOp, &stageCount, 1, nullptr, &picture.texture, &colorOp,
                             &alphaOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
  ASSERTMSG(GrDeviceValidateMaterial(nullptr, material), "GrDeviceValidateMaterial(NULL, img.material)");
  CtlImgSetImage(image, material, picture.dims, picture.texSize, picture.texPos);
  // The local handles are given up only now, after the material was built from the texture and the
  // image control was given the material.
  HandleCloseSafe(picture.texture);
  HandleClose(material);
}

// --- children

FrameId MakeText(FrameId frame, uint32_t styles, int32_t code, const wchar* coded,
                 const wchar* name, int32_t layer, int32_t textStyle, uint32_t argb) {
  const FrameId text = FrameCreate(frame, styles, code, CtlTextProc, uintptr_t(coded), name);
  FrameSetLayer(text, layer);
  // A negative style and a zero colour both mean "leave the control's default", so a colour of 0
  // cannot be requested through this helper.
  if (textStyle >= 0) FrameSetTextStyle(text, textStyle);
  if (argb) CtlTextSetColor(text, &argb);
  return text;
}

void MakeChildren(FrameId frame) {
  // 3: the map's name.
  const uint8_t* record = MapRecord(s_mapId);
  // For an id that is no map the name is null, and the line is still created but stays empty.
  const wchar* name = record ? TextEncode(LoadU32(record + 4 * kMapWordName)) : nullptr;
  MakeText(frame, 0x24000, LD_CHILD_MISSION, name, u"Mission", 1, 8, 0xFFFFFFFF);
  // 2: the progress bar.
  const FrameId bar = FrameCreate(frame, 0x2100, LD_CHILD_PROGRESS, UiCtlProgressActionProc, 0,
                                  nullptr);
  FrameSetLayer(bar, 1);
  FrameSendMessage(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, reinterpret_cast<void*>(uintptr_t(1)),
                   nullptr);
  // 4 and 5: the status and remaining-count lines.
  const FrameId status = MakeText(frame, 0x80100, LD_CHILD_STATUS, TextEncode(kTextStatusIdle),
                                  nullptr, 1, -1, 0);
  CtlTextSetEffectFlags(status, 8);
  const FrameId remaining = MakeText(frame, 0x8100, LD_CHILD_REMAINING,
                                     TextEncode(kTextStatusIdle), nullptr, 1, -1, 0);
  CtlTextSetEffectFlags(remaining, 8);
  // 8: the bottom border.
  FrameCreate(frame, 0x80, LD_CHILD_BORDER, LdFrameBorderProc, 0, nullptr);
  // 0: the loading banner.
  HGrTexture texture = OpenFile(kFileBanner, 0x30);
  const uint32_t texOp = 7, layerValue = 0x112;
  HGrMaterial material =
      GrMaterialCreate(1, &texture, &texOp, &layerValue, nullptr, nullptr, 0x3E0, 0);
  // The description is a local whose address travels as the create parameter, so it is valid only
  // while the FrameCreate call below runs.
  const CtlImgImage banner{material, {1, 1}, {0, 0}, {8, 32}};
  FrameCreate(frame, 0x100, LD_CHILD_BANNER, CtlImgProc, uintptr_t(&banner), nullptr);
  HandleCloseSafe(texture);
  HandleCloseSafe(material);
}

void OnCreate(FrameId frame, const LdFrameCreateParam* p) {
  // The count must be 0 on entry; creating a second loading screen while one lives fails this
  // assertion.
  ASSERTMSG(!s_count++, "!count++");
  FrameSetMouseFlags(frame, 0, ~0u);

  // Has to be read before the two calls below overwrite the rate with 60.
  s_savedMetric = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, kMetricFrameRate);
  GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, kMetricFrameRate, kLoadingFrameRate);
  GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, kMetricFrameRate, kLoadingFrameRate);

  const FrameId server = MakeText(frame, 0, LD_CHILD_SERVER, nullptr, u"ServerIp", 2, 2, 0xFF7F7F7F);
  // The line is created without text and stays hidden until ShowServerAddress has an address to
  // put in it.
  FrameShow(server, 0);

  s_frame = frame;
  s_flags = kFlagShown;
  // Without a create parameter the id becomes the first one past the table, so MapRecord returns
  // null and the screen shows the default picture and no name.
  s_mapId = p ? p->mapId : CONST_MISSION_MAPS;
  MakeBackground(frame, p && p->backgroundFlag);

  FrameRegisterMessage(frame, FRAME_MSG_TICK);
  // Earlier requests are cancelled before the core manifest is requested; the other way round, the
  // cancel could take the new request with it. Tracking starts after both.
  DownloadCancelRequests();
  DownloadRequestCoreManifest();
  s_lastKey = 0;
  // Set 100 ms back so that the first tick with a non-zero key is shown at once instead of waiting
  // out the interval.
  s_lastTime = TimeGetMs() - kUpdateMs;
  DownloadTrackBegin(p && p->trackingFlag, true);

  MakeChildren(frame);
  FrameSetForm(frame, u"Loading");
}

// Undoes what OnCreate set up outside the frame: the frame rates, the download tracking and the
// tick registration. Clearing s_frame makes LdFrameGetCurrent report that no loading screen
// exists.
void OnDestroy(FrameId frame) {
  ASSERTMSG(!--s_count, "!--count");
  GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, kMetricFrameRate, s_savedMetric);
  GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, kMetricFrameRate, s_savedMetric);
  DownloadTrackEnd();
  FrameUnregisterMessage(frame, FRAME_MSG_TICK);
  s_frame = 0;
}

void ShowServerAddress(FrameId frame) {
  const FrameId server = FrameGetChild(frame, LD_CHILD_SERVER);
  // Once the line is visible this returns early, so the address is formatted a single time and a
  // later change of target is not picked up.
  if (!server || FrameIsShown(server)) return;
  uint8_t target[MISSION_TARGET_BYTES];
  MissionCliGetConnectTarget(target);
  // A first byte of 0 is read as "no target yet"; the next tick asks again.
  if (!target[0]) return;
  NetAddress address;
  static_assert(sizeof(address) == MISSION_TARGET_BYTES);
  // Copied byte by byte rather than cast, as the byte array need not have the alignment of
  // NetAddress. The assertion above ties the two sizes together.
  memcpy(&address, target, sizeof(address));
  wchar text[32];
  AddrFormat(&address, text, 32, ADDR_FORMAT_HOST);
  CtlTextSetCodedText(server, TextEncodeParams(kTextServer, TEXT_PARAM_LITERAL_1, text, 0));
  FrameShow(server, 1);
}

void OnTick(FrameId frame) {
  // During the fade-out the bar and the texts keep their last values.
  if (s_flags & kFlagFinishing) return;
  // Runs before the key and time checks, so the address appears even while the tracker reports
  // nothing new.
  ShowServerAddress(frame);
  uint32_t key = 0, rate = 0;
  unsigned percent = 0, phase = 0;
  uint64_t bytes = 0;
  int32_t remaining = -1;
  DownloadPollProgress(&key, &percent, &phase, &bytes, &rate, &remaining);
  const uint32_t now = TimeGetMs();
  // A key that arrives too early is not stored, so it still counts as new on a later tick and is
  // only delayed. The unsigned difference survives a wrap of the millisecond clock: from
  // 0xFFFFFFF0 to 0x54 it gives 100.
  if (now - s_lastTime < kUpdateMs || key == s_lastKey) return;
  s_lastKey = key;
  s_lastTime = now;
  if (const FrameId bar = FrameGetChild(frame, LD_CHILD_PROGRESS))
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_PERCENT, reinterpret_cast<void*>(uintptr_t(percent)),
                     nullptr);
  if (const FrameId status = FrameGetChild(frame, LD_CHILD_STATUS))
    CtlTextSetCodedText(status, LdFrameStatusText(phase, bytes, rate));
  // Only a negative count means unknown; 0 is displayed as a number.
  if (const FrameId line = FrameGetChild(frame, LD_CHILD_REMAINING))
    CtlTextSetCodedText(line, remaining >= 0 ? TextEncodeParams(kTextRemaining, TEXT_PARAM_NUMBER_1,
                                                                uint32_t(remaining), 0)
                                             : TextEncode(kTextRemainingUnknown));
}

// Places the bar first, since both text lines hang from its edges. At 1024 by 768 the bar is
// offered 819.2 units of width; if it takes them all it starts at x 102.4 and y 16. Without a bar
// the lines start from 0.
void OnLayout(FrameId frame, float w, float h) {
  const FrameId bar = FrameGetChild(frame, LD_CHILD_PROGRESS);
  Vec2 barPos{0, 0}, barSize{0, 0};
  if (bar) {
    barSize = FrameCalcSize(bar, {0.8f * w, FRAME_SIZE_UNLIMITED});
    barPos = {(w - barSize.x) / 2, h / 48};
    FrameSetRect(bar, barPos, barSize);
  }
  const FrameId status = FrameGetChild(frame, LD_CHILD_STATUS);
  const FrameId remaining = FrameGetChild(frame, LD_CHILD_REMAINING);
  const float lineY = barPos.y + barSize.y + 4;
  float statusRight = barPos.x;
  if (status) {
    const Vec2 size = FrameCalcSize(status, {w, h});
    FrameSetRect(status, {barPos.x, lineY}, size);
    statusRight = barPos.x + size.x;
  }
  if (remaining) {
    const Vec2 size = FrameCalcSize(remaining, {w, h});
    const float left = barPos.x + barSize.x - size.x;
    FrameSetRect(remaining, {left, lineY}, size);
    // The status line has priority: if it ends at 751 and this line starts at 750, this one is
    // hidden. Edges that merely touch, 750 and 750, leave it visible.
    FrameShow(remaining, statusRight > left ? 0 : 1);
  }
  if (const FrameId banner = FrameGetChild(frame, LD_CHILD_BANNER))
    FrameSetRect(banner, {0, 0}, {w, h * 0.13020833f});
  if (const FrameId extra = FrameGetChild(frame, LD_CHILD_EXTRA))
    FrameSetRect(extra, {0.1f * w, 0.1f * h}, {0.8f * w, 0.8f * h});
}

}  // namespace

uint32_t LdFrameRegionPicture(uint32_t region) {
  // Regions come from map data, so a value past the table falls back to entry 0 instead of reading
  // beyond the array.
  return region < LD_FRAME_REGIONS ? kRegionFiles[region] : kRegionFiles[0];
}

const wchar* LdFrameStatusText(unsigned phase, uint64_t bytes, uint32_t rate) {
  const uint64_t kb = bytes / 1024;
  // Rounds to the nearest whole number: 511 gives 0 and 512 gives 1. The sum is made in 64 bits
  // because adding 512 to a rate near the 32-bit limit would wrap.
  const uint32_t kbPerSecond = uint32_t((uint64_t(rate) + 512) / 1024);
  switch (phase) {
    case 0:
      return TextEncode(kTextStatusIdle);
    case 2:
      if (kb < 1000)
        return TextEncodeParams(kTextStatusSmall, TEXT_PARAM_NUMBER_1, uint32_t(kb),
                                TEXT_PARAM_NUMBER_1 + 1, kbPerSecond, 0);
      // Switches unit at 1000 KB and splits the value into a whole part and one truncated decimal:
      // 12345 KB gives 12 and 3.
      return TextEncodeParams(kTextStatusLarge, TEXT_PARAM_NUMBER_1, uint32_t(kb / 1000),
                              TEXT_PARAM_NUMBER_1 + 1, uint32_t((kb / 100) % 10),
                              TEXT_PARAM_NUMBER_1 + 2, kbPerSecond, 0);
    case 3:
      return TextEncode(kTextStatusDecompressing);
    case 4:
      return TextEncode(kTextStatusLoading);
    case 5:
      return TextEncode(kTextStatusFailed);
    // Phase 1 has no text here and fails the assertion, just as values above 5 do.
    default:
      ASSERTMSG(false, "state");
      return nullptr;
  }
}

FrameId LdFrameGetCurrent() { return s_frame; }
LdFrameBackground LdFrameGetBackground() { return s_background; }

uintptr_t LdFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      // For this message param points to a word that holds the create parameter, hence the extra
      // dereference. The structure is read only during creation, so the creator may keep it on its
      // stack.
      OnCreate(id, reinterpret_cast<const LdFrameCreateParam*>(*static_cast<const uintptr_t*>(param)));
      break;
    case FRAME_MSG_DESTROY:
      OnDestroy(id);
      break;
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      OnLayout(id, m->clientWidth, m->clientHeight);
      break;
    }
    case FRAME_MSG_TICK:
      OnTick(id);
      break;
    case LD_MSG_FINISH:
      // Set along with the start of the fade, so no later tick changes the texts. The message ends
      // here and, unlike the others, is not passed to FrameDefProc.
      s_flags |= kFlagFinishing;
      FrameFadeOpacity(id, 1, 0, 1.5f, 1);
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t LdFrameBorderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameSetMouseFlags(hdr->frameId, 0, ~0u);
      break;
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Takes the size from the paint message, so the strip follows the frame's current client
      // area.
      UiArtAddLoadingBanner(hdr->frameId, {paint->clientWidth, paint->clientHeight}, 0);
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
