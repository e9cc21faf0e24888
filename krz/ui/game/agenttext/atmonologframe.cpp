// The speech bubble frame (the cleaning of its text is in atmonolog.cpp, which
// the fuzz target links alone).
#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/gmapi.h"

namespace {

constexpr uint32_t kTimerFade = 0;
constexpr float kFadeSeconds = 1;
constexpr uint32_t kTextModelColor = 0xFFFFFFFF;
constexpr uint32_t kArtLoadFlags = 0x30;
constexpr uint32_t kArtTexOp = 7;
constexpr int32_t kArtLayerValue = 0x192;
constexpr uint32_t kMaterialFlags = 992;
constexpr FrameMsgInsets kInsets{4, 10, 4, 4};
// Columns and rows of the bubble's grid and their texture coordinates.
constexpr float kU[6] = {0, 1 / 16.0f, 7 / 16.0f, 9 / 16.0f, 15 / 16.0f, 1};
// Row 0 is the top edge (y1) and row 3 the bottom (y0); the last band, 27/32 to 1, covers the 10
// units that hold the tail.
constexpr float kV[4] = {0, 1 / 16.0f, 27 / 32.0f, 1};

// Shared by the bubbles' paints. It is null before startup and after shutdown, and a paint then
// adds only the text.
HandleRec* s_material = nullptr;

// Keeps the decoded text twice: raw as it arrived, without a terminator, and text as cleaned for
// display, with one. Measuring and painting read only text.
class AtMonolog : public AtAvoid {
 public:
  explicit AtMonolog(FrameId frame) : AtAvoid(frame) {}
  TArray<wchar> text{128};
  TArray<wchar> raw{128};

  // Starts over from raw each time, because cleaning works in place and loses what it masks or
  // cuts. Going from level 3 back to 0 can therefore bring masked words back.
  void Clean(uint32_t level) {
    text.SetCount(0);
    for (uint32_t i = 0; i < raw.Count(); ++i) text.Add(raw[i]);
    text.Add(0);
    const uint32_t count =
        AtMonologCleanText(text.Data(), raw.Count(), level, (flags & AT_FLAG_SHORTEN) != 0);
    text.SetCount(count + 1);  // with its 0
  }
  uint32_t Length() const { return text.Count() ? text.Count() - 1 : 0; }
};

AtMonolog* BubbleOf(const FrameMsgHeader* hdr) {
  return static_cast<AtMonolog*>(AtBaseFromHeader(hdr));
}

// The order matters: a cached string can decode inside CtlTextSetCodedText, and the notification
// then runs Decoded at once. By that time the bubble must be in the frame's slot, or the text
// would never be shown, and the shorten and lifetime flags must be set, since Decoded reads both.
void Create(const FrameMsgHeader* hdr, const AtMonologCreate& create) {
  auto* bubble = new AtMonolog(hdr->frameId);
  *hdr->param = reinterpret_cast<uintptr_t>(bubble);
  bubble->agent = create.agent;
  if (create.shorten) bubble->flags |= AT_FLAG_SHORTEN;
  // A given lifetime runs from creation, not from decoding: 4000 starts the fade after 4 s. The
  // flag tells Decoded not to set a timer of its own.
  if (create.lifetime) {
    FrameSetTimer(hdr->frameId, kTimerFade, float(create.lifetime) / 1000.0f);
    bubble->flags |= AT_FLAG_SUBCLASS;
  }
  const FrameId child = FrameCreate(hdr->frameId, AT_MONOLOG_TEXT_STYLES, AT_MONOLOG_CHILD_TEXT,
                                    CtlTextProc, 0, nullptr);
  CtlTextSetCodedText(child, create.text ? create.text : TextEncode(1));
  CtlTextSetModelColor(child, kTextModelColor);
  FrameRegisterMessage(hdr->frameId, AT_MONOLOG_MSG_FILTER_LEVEL);
  FrameEnable(hdr->frameId, 0);
  bubble->flags |= AT_FLAG_ABOVE_HEAD;
}

void Decoded(const FrameMsgHeader* hdr, AtMonolog* bubble) {
  const FrameId child = FrameGetChild(hdr->frameId, AT_MONOLOG_CHILD_TEXT);
  TArray<wchar> decoded;
  CtlTextGetDecodedText(child, &decoded);
  bubble->raw.SetCount(0);
  for (uint32_t i = 0; i < decoded.Count() && decoded[i]; ++i) bubble->raw.Add(decoded[i]);
  bubble->Clean(PrefGetChatFilterLevel());
  // Counted on the cleaned text, not the raw one: 20 characters give 1 + 0.075 x 20 = 2.5 s.
  if (!(bubble->flags & AT_FLAG_SUBCLASS))
    FrameSetTimer(hdr->frameId, kTimerFade, GmApiGetTextSeconds(bubble->text.Data()));
  FrameShow(hdr->frameId, 1);
  FrameInvalidate(hdr->frameId);
}

void Measure(const FrameMsgHeader* hdr, AtMonolog* bubble, const FrameMsgMeasure* m) {
  if (!bubble->Length()) return;
  // An offered width of 1000 is measured at 256, one of 40 at 40; longer text wraps and adds
  // height.
  const float width = m->width < AT_MONOLOG_MAX_WIDTH ? m->width : AT_MONOLOG_MAX_WIDTH;
  const Vec2 size = FrameMeasureText(hdr->frameId, bubble->text.Data(), bubble->Length(),
                                     {0, 0, width, m->height}, 0, -1, 0, nullptr);
  *m->result = {size.x + 2, size.y + 2};
}

struct BubbleVertex {
  float x, y, z;
  float u, v;
};

void Paint(const FrameMsgHeader* hdr, AtMonolog* bubble, const FrameMsgPaint* paint) {
  // The shift binds before the "&", so this tests the background layer's bit. The text layer is
  // rebuilt under the same bit.
  if (!(paint->invalid & 1u << FRAME_LAYER_BACKGROUND)) return;
  const FrameRect& r = paint->frameRect;
  // With the speaker 40 right of the origin in a wide bubble, t is 36 and the tail's column spans
  // 36 to 44, centred on the speaker. Near an edge the clamp keeps it off the 4-unit side borders.
  const float t = AtMonologTailPosition(bubble->anchor.x, bubble->origin.x,
                                        bubble->rect.x1 - bubble->rect.x0, r.x1 - r.x0);
  const float xs[6] = {r.x0, r.x0 + 4, r.x0 + t, r.x0 + t + 8, r.x1 - 4, r.x1};
  const float ys[4] = {r.y1, r.y1 - 4, r.y0 + 10, r.y0};
  BubbleVertex vertices[24];
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t col = 0; col < 6; ++col)
      vertices[row * 6 + col] = {xs[col], ys[row], 0, kU[col], kV[row]};
  uint16_t indices[90];
  uint32_t n = 0;
  for (uint16_t row = 0; row < 3; ++row)
    for (uint16_t col = 0; col < 5; ++col) {
      // a and b are neighbours in one row, c and d the same columns in the next. Cell 0 has
      // corners 0, 1, 6, 7 and gives the triangles 0 1 6 and 6 1 7; 15 cells of 6 indices fill the
      // 90.
      const uint16_t a = uint16_t(row * 6 + col), b = uint16_t(a + 1), c = uint16_t(a + 6),
                     d = uint16_t(c + 1);
      for (uint16_t i : {a, b, c, c, b, d}) indices[n++] = i;
    }
  HandleRec* geoset =
      GrGeosetCreate(24, GR_FVF_POSITION | GR_FVF_TEXCOORD_FIRST, vertices, 90, indices, 0);
  if (geoset && s_material) {
    const HandleRec* geometry[1] = {geoset};
    const HandleRec* materials[1] = {s_material};
    const uint32_t alpha = uint32_t(std::floor(FrameGetOpacity(hdr->frameId) * 255.0f));
    const uint32_t color = alpha << 24 | 0x00FFFFFFu;
    HGrModel model = GrModelCreate(1, geometry, materials, nullptr, &color);
    if (model) {
      // The grid is in the frame's own units: the identity world (a model
      // left without one draws nothing).
      GrTransformPush(GR_TRANSFORM_WORLD);
      GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
      GrModelSetWorldTransform(model, 0);
      GrTransformPop(GR_TRANSFORM_WORLD, 1);
      FrameContentAddModels(hdr->frameId, 1, &model, FRAME_LAYER_BACKGROUND);
      // The layer still holds the model; this gives up only the local handle.
      HandleClose(model);
    }
  }
  if (geoset) HandleClose(geoset);
  if (bubble->Length()) {
    TArray<HGrModel> models;
    FrameCreateTextModels(hdr->frameId, bubble->text.Data(), bubble->Length(),
                          {0, 0, paint->clientWidth, paint->clientHeight}, 0, -1, 0,
                          kTextModelColor, nullptr, &models);
    FrameContentAddModels(hdr->frameId, models.Count(), models.Data(), FRAME_LAYER_TEXT);
    for (uint32_t i = 0; i < models.Count(); ++i) HandleClose(models[i]);
  }
}

}  // namespace

HandleRec* AtMonologMaterial() { return s_material; }

void AtMonologStartup() {
  ASSERTMSG(!s_material, "!s_material");
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(AT_MONOLOG_ART, path);
  HGrTexture texture = GrTextureCreateFromFile(path, kArtLoadFlags);
  const uint32_t op = kArtTexOp;
  const int32_t value = kArtLayerValue;
  s_material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, &value, kMaterialFlags, 0);
  if (texture) HandleClose(texture);
}

void AtMonologShutdown() {
  if (s_material) HandleClose(s_material);
  // Null again, so that a later AtMonologStartup passes its assert.
  s_material = nullptr;
}

// Null until the first cleaning. A text emptied by the filter gives an empty string instead,
// because its terminator still counts. The pointer leads into the bubble's own array, so don't
// keep it past the next Clean or the frame's end.
const wchar* AtMonologGetText(FrameId frame) {
  AtAvoid* text = AtAvoidFind(frame);
  auto* bubble = dynamic_cast<AtMonolog*>(text);
  return bubble && bubble->text.Count() ? bubble->text.Data() : nullptr;
}

// The first switch answers messages that do not need an existing bubble, the second those that do.
// What neither names goes to AtBaseFrameProc.
uintptr_t AtMonologFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  AtMonolog* bubble = BubbleOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_HIDDEN;
      return 0;
    case FRAME_MSG_CREATE: {
      const auto* create =
          reinterpret_cast<const AtMonologCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      Create(hdr, *create);
      return 0;
    }
    case FRAME_MSG_DESTROY:
      delete bubble;
      *hdr->param = 0;
      return 0;
    case FRAME_MSG_INSETS:
      if (reply) *static_cast<FrameMsgInsets*>(reply) = kInsets;
      return 0;
    default:
      break;
  }
  if (!bubble) return 0;
  switch (hdr->msgId) {
    case FRAME_MSG_PAINT:
      Paint(hdr, bubble, static_cast<const FrameMsgPaint*>(param));
      return 0;
    case FRAME_MSG_NOTIFY: {
      const auto* notify = static_cast<const FrameNotifyRecord*>(param);
      if (notify->childCode == AT_MONOLOG_CHILD_TEXT && notify->code == CTLTEXT_NOTIFY_DECODED)
        Decoded(hdr, bubble);
      return 0;
    }
    case FRAME_MSG_MEASURE:
      Measure(hdr, bubble, static_cast<const FrameMsgMeasure*>(param));
      return 0;
    case FRAME_MSG_TIMER:
      // Opacity runs from 1 to 0 in one second, and the flag then has the frame destroyed, which
      // frees the bubble in the destroy case above.
      if (static_cast<const FrameMsgTimer*>(param)->code == kTimerFade)
        FrameFadeOpacity(hdr->frameId, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
      return 0;
    case AT_MONOLOG_MSG_FILTER_LEVEL:
      // The parameter is the level itself, not a pointer to it. The fade timer is left alone, so a
      // level change does not prolong the bubble.
      bubble->Clean(uint32_t(reinterpret_cast<uintptr_t>(param)));
      FrameInvalidate(hdr->frameId);
      return 0;
    default:
      return AtBaseFrameProc(hdr, param, reply);
  }
}
