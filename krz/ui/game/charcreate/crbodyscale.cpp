// The creation wizard's body scale pane: the slider beside the creation model.
#include "krz/ui/game/charcreate/crbodyscale.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtransform.h"
#include "engine/text/text.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uicharcreateprep.h"
#include "krz/ui/uipregame.h"

namespace {

// Sent once per rendered frame. The pane registers for it in OnCreate, and OnRender then polls the
// model's heights and moves the shimmer.
constexpr uint32_t kMsgRender = 67;
constexpr uint32_t kLabelText = 418, kLabelStyle = 0x24000, kLabelColor = 0xFFFFEAB8, kLabelFont = 16;
constexpr int32_t kLabelTextStyle = 8;
constexpr const wchar* kForm = u"CharCreate-AppearanceBodyScale";
constexpr FrameMsgInsets kMarkerInsets{1, 3, 1, 3};
constexpr float kFadeSeconds = 1;
constexpr float kEdgeWidth = 16;
// The marker beside the slider: 32 to its left, 32 wide, 16 in from both ends.
constexpr float kMarkerGap = 32, kMarkerWidth = 32, kMarkerInset = 16;
// The label: its left edge this far left of the slider's centre, its top this
// far below the slider's top.
constexpr float kLabelLeft = 128 + 16, kLabelDrop = 130;
// The track's texture coordinates across and the material flags of the art.
constexpr float kTrackV0 = 1.0f / 64, kTrackV1 = 63.0f / 64;
constexpr uint32_t kArtMaterialFlags = 992;
constexpr float kShimmerAmplitude = 0.011021f, kShimmerRate = 5.737337f;
constexpr ImgDims kMarkerArt{32, 32};
constexpr uint32_t kArtTexOp = 0, kArtLayerValue = 0;

// Returns a new material that the caller must close, or null when the texture can't be made. The
// texture handle is closed here because only the material is handed on.
HGrMaterial ArtMaterial(uint32_t file) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 64);
  if (!texture) return nullptr;
  const uint32_t texOp = 0, texFlags = 384;
  HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, kArtMaterialFlags, 0);
  HandleClose(texture);
  return material;
}

// The slider's class: the vertical style is given at creation; the track is
// one model of two quads of the track art (the stretched body, then the end's
// last 87 units at its own scale), handed to the pane.
uintptr_t TrackProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Every case this class can't or needn't draw ends in FrameDefProc: other messages, other slider
  // elements, missing art, a failed model. The slider then keeps its default track.
  if (hdr->msgId != FRAME_MSG_DRAW_ELEMENT || !hdr->frameId) return FrameDefProc(hdr, param, reply);
  auto* rec = static_cast<FrameDrawElementRecord*>(param);
  if (rec->element != CTL_SLIDER_DRAW_TRACK) return FrameDefProc(hdr, param, reply);
  HGrMaterial material = ArtMaterial(CR_BODY_SCALE_ART_TRACK);
  if (!material) return FrameDefProc(hdr, param, reply);
  const FrameRect& r = rec->rect;
  const float length = r.y1 - r.y0;
  // A track shorter than the end piece gives the end its whole length. The split then falls on
  // r.y1 and the body quad has no height, rather than a negative one.
  const float end = length > CR_BODY_SCALE_TRACK_END ? CR_BODY_SCALE_TRACK_END : length;
  const float split = r.y0 + end;
  // The outer u values sit half a texel inside the art, so filtering doesn't reach past its edge.
  // u1 is where the end begins: (512 - 87) / 512 = 0.830078.
  const float u0 = 0.5f / CR_BODY_SCALE_TRACK_ART_WIDTH, u1 = CR_BODY_SCALE_TRACK_SPLIT_U;
  const float u2 = 1 - 0.5f / CR_BODY_SCALE_TRACK_ART_WIDTH;
  // u runs along the track from its top (the art's left) down to its bottom
  // end (the art's last columns); v across it.
  struct Vertex {
    float x, y, z, u, v;
  };
  // With y up, a rect from 0 to 380 splits at 87. The first quad stretches the art's first 425
  // columns over the 293 units above the split, and the second puts the last 87 columns on the 87
  // units below it, unscaled.
  const Vertex vertices[8] = {
      {r.x0, r.y1, 0, u0, kTrackV0}, {r.x1, r.y1, 0, u0, kTrackV1},
      {r.x0, split, 0, u1, kTrackV0}, {r.x1, split, 0, u1, kTrackV1},
      {r.x0, split, 0, u1, kTrackV0}, {r.x1, split, 0, u1, kTrackV1},
      {r.x0, r.y0, 0, u2, kTrackV0}, {r.x1, r.y0, 0, u2, kTrackV1},
  };
  static constexpr uint16_t kIndices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  HGrGeoset geoset = GrGeosetCreate(8, FRAME_MODEL_FVF, vertices, 12, kIndices, 0);
  HGrModel model = nullptr;
  if (geoset) {
    const HandleRec* geometry = geoset;
    const HandleRec* materials = material;
    model = GrModelCreate(1, &geometry, &materials, nullptr, nullptr);
    HandleClose(geoset);
  }
  // The local references to the geoset and the material are given up whether or not the model was
  // made, so the fallback below leaks nothing.
  HandleClose(material);
  if (!model) return FrameDefProc(hdr, param, reply);
  GrModelSetLayer(model, FRAME_MODEL_LAYER);
  // The vertices are already in the coordinates of the element's rect, so the model gets an
  // identity world transform. The push and pop keep the caller's transform stack as it was.
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  FrameContentAddModels(hdr->frameId, 1, &model, rec->layer);
  // The pane hears of the model while this function still holds its reference, so KeepTrack can
  // duplicate the handle. After the lines below the reference belongs to the record's owner or is
  // gone.
  if (const FrameId pane = FrameGetParent(hdr->frameId))
    FrameSendMessage(pane, CR_BODY_SCALE_MSG_TRACK, model, nullptr);
  // A record with a model slot receives the reference made here; without one it is closed.
  if (rec->model)
    *rec->model = model;
  else
    HandleClose(model);
  return 0;
}

// The marker: its art in thirds around itself.
class CrBodyScaleMarker : public UiCtlInstance {
 public:
  void OnGetInsets(FrameMsgInsets* insets) override { *insets = kMarkerInsets; }
  void OnPaint(const FrameMsgPaint* msg) override {
    // Bit 0 of the invalid mask gates the art; a paint without it adds nothing.
    if (!(msg->invalid & 1)) return;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(CR_BODY_SCALE_ART_MARKER, path);
    FrameContentAddArtBorderThirds(m_frameId, {0, 0, msg->clientWidth, msg->clientHeight}, path, kMarkerArt,
                                   kArtTexOp, kArtLayerValue, 0, nullptr);
  }
};

uintptr_t MarkerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrBodyScaleMarker>(hdr, param, reply);
}

// The pane ties three things together. The context's appearance word sets the slider through
// ShowValue, and slider notifications go back through SetProperty. Each rendered frame OnRender
// asks the pregame frame for the model's heights and lets Place move or fade the children. The
// slider's track class sends its model up, and the pane keeps a reference so that OnRender can
// shift its texture without a repaint.
class CrBodyScalePane : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnShow(uintptr_t shown) override;
  void OnPaint(const FrameMsgPaint* msg) override;
  void OnRender(const FrameMsgLayoutDone* msg) override;

  // Returns true for the messages handled here, with a result of 0, and false for the rest.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case CR_BODY_SCALE_MSG_TRACK:
        // The instance pointer is checked before use. Without an instance the message still counts
        // as handled but does nothing.
        if (hdr->param && *hdr->param) UiCtlInstanceGet<CrBodyScalePane>(hdr)->KeepTrack(static_cast<HGrModel>(param));
        return true;
      // The shown word depends on sex and profession as well as on its own fields, so all three
      // messages read the scale again. ShowValue isn't told which property changed.
      case CR_MSG_PROPERTY_CHANGED:
      case CR_MSG_SEX_CHANGED:
      case CR_MSG_PROFESSION_CHANGED:
        if (hdr->param && *hdr->param) UiCtlInstanceGet<CrBodyScalePane>(hdr)->ShowValue();
        return true;
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
  void KeepTrack(HGrModel model);
  void ShowValue();
  bool AskHeights(float* lower, float* upper) const;
  void Place(float lower, float upper);

  CrContext* m_context = nullptr;
  float m_lower = 1, m_upper = 1;
  HGrModel m_track = nullptr;
  float m_phase = 0;
  HGrMaterial m_edge = nullptr;
};

void CrBodyScalePane::OnCreate(const uintptr_t* createParam) {
  // The parameter is the address of a word that holds the context pointer. The pane borrows the
  // context and never frees it, so the context must outlive the pane.
  m_context = reinterpret_cast<CrContext*>(*createParam);
  ASSERTMSG(m_context, "m_context");
  const FrameId label = FrameCreate(m_frameId, kLabelStyle, CR_BODY_SCALE_CHILD_LABEL, CtlTextProc,
                                    uintptr_t(TextEncode(kLabelText)), u"Label");
  if (label) {
    FrameSetTextStyle(label, kLabelTextStyle);
    const uint32_t colour = kLabelColor;
    CtlTextSetColor(label, &colour);
    CtlTextSetEffectFlags(label, kLabelFont);
    FrameSetMouseFlags(label, 0, ~0u);
  }
  // Static storage keeps the range valid after this function returns, since the slider is given
  // its address.
  static constexpr CtlSliderRange kRange{CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
  const FrameId slider = FrameCreate(m_frameId, CTL_SLIDER_STYLE_VERT, CR_BODY_SCALE_CHILD_SLIDER, CtlSliderProc,
                                     uintptr_t(&kRange), u"ScaleSlider");
  if (slider) FrameAddClass(slider, TrackProc, 0);
  const FrameId marker = FrameCreate(m_frameId, 0, CR_BODY_SCALE_CHILD_MARKER, MarkerProc, 0, u"SliderMarker");
  if (marker) FrameSetMouseFlags(marker, 0, ~0u);
  FrameSetForm(m_frameId, kForm);
  // The first value has to be set by hand, after the slider exists; later ones come through the
  // messages registered below.
  ShowValue();
  FrameRegisterMessage(m_frameId, kMsgRender);
  FrameRegisterMessage(m_frameId, CR_MSG_PROPERTY_CHANGED);
  FrameRegisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
  FrameRegisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
}

// Undoes the four registrations of OnCreate and drops the two references the pane may hold. A
// message added there needs its counterpart here.
void CrBodyScalePane::OnDestroy() {
  FrameUnregisterMessage(m_frameId, kMsgRender);
  FrameUnregisterMessage(m_frameId, CR_MSG_PROPERTY_CHANGED);
  FrameUnregisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
  FrameUnregisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
  HandleCloseSafe(m_track);
  m_track = nullptr;
  HandleCloseSafe(m_edge);
  m_edge = nullptr;
}

// Each redraw of the track makes a new model, so the previous reference goes first. The duplicate
// is the pane's own and stays valid when TrackProc closes or gives away its handle.
void CrBodyScalePane::KeepTrack(HGrModel model) {
  HandleCloseSafe(m_track);
  m_track = model ? HandleDuplicate(model) : nullptr;
}

void CrBodyScalePane::ShowValue() {
  if (const FrameId slider = Child(CR_BODY_SCALE_CHILD_SLIDER))
    CtlSliderSetValue(slider, CrBodyScaleOfWord(m_context->GetWord()));
}

void CrBodyScalePane::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode != CR_BODY_SCALE_CHILD_SLIDER) return;
  // A drag reports changes and a final release; both store the value. A release at the value
  // already stored leaves the word alone, as SetProperty drops equal words, but still plays the
  // click.
  if (rec->code != CTL_SLIDER_NOTIFY_CHANGED && rec->code != CTL_SLIDER_NOTIFY_RELEASED) return;
  // The signed value travels in a pointer-sized field, so it is narrowed through intptr_t to keep
  // its sign: -8 comes back as -8.
  const auto value = int32_t(intptr_t(rec->value1));
  if (value < CR_BODY_SCALE_MIN || value > CR_BODY_SCALE_MAX) return;
  m_context->SetProperty(CR_PROP_BODY_SCALE, value);
  UiPlaySound(UI_SOUND_CLICK);
}

void CrBodyScalePane::OnShow(uintptr_t shown) {
  if (shown) FrameFadeOpacity(m_frameId, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
}

void CrBodyScalePane::OnPaint(const FrameMsgPaint* msg) {
  if (!(msg->invalid & 1)) return;
  // The edge material is made at the first paint and kept until OnDestroy. A failed load leaves it
  // null, and the next paint tries again.
  if (!m_edge) m_edge = ArtMaterial(CR_BODY_SCALE_ART_EDGE);
  if (!m_edge) return;
  const float w = msg->clientWidth, h = msg->clientHeight;
  // A pane 400 wide has its strip from 384 to 400; one narrower than the strip is covered from 0.
  const float x0 = w > kEdgeWidth ? w - kEdgeWidth : 0;
  FrameContentAddMaterial(m_frameId, {x0, 0, w, h}, m_edge, {0, 0}, {1, 1}, 0, nullptr);
}

bool CrBodyScalePane::AskHeights(float* lower, float* upper) const {
  // Without a pregame frame both heights stay 0, which CrBodyScaleOffScreen counts as no model.
  float extent[2] = {0, 0};
  if (const FrameId pregame = m_context->GetPregame())
    FrameSendMessage(pregame, UI_PREGAME_MSG_CREATION_EXTENT, nullptr, extent);
  *lower = extent[0];
  *upper = extent[1];
  return !CrBodyScaleOffScreen(*lower, *upper);
}

void CrBodyScalePane::Place(float lower, float upper) {
  const FrameId slider = Child(CR_BODY_SCALE_CHILD_SLIDER);
  if (!slider) return;
  // Leaving here keeps infinite or NaN heights out of the layout below. The children keep their
  // last rects and only the slider's opacity changes.
  if (CrBodyScaleOffScreen(lower, upper)) {
    FrameFadeOpacity(slider, 1, 0, kFadeSeconds, 0);
    return;
  }
  // A slider already at full opacity is moved without a fade, so following the model doesn't make
  // it blink.
  if (FrameGetOpacity(slider) < 1) FrameFadeOpacity(slider, 0, 1, kFadeSeconds, 0);
  Vec2 low, high;
  // Normalized heights run from -1 at the bottom to 1 at the top: in a pane 600 high, -0.5 maps to
  // 150 and 0.5 to 450.
  FrameMapNormalizedPoint(&low, m_frameId, {0, lower});
  FrameMapNormalizedPoint(&high, m_frameId, {0, upper});
  Vec2 pos, size, parent;
  FrameGetGeometry(m_frameId, &pos, &size, &parent, nullptr);
  const FrameRect r = CrBodyScaleSliderRect(size.x, low.y, high.y);
  FrameSetRect(slider, {r.x0, r.y0}, {r.x1 - r.x0, r.y1 - r.y0});
  // A slider from 118 to 498 gets a marker from 134 to 482. For sliders under 32 high the
  // difference is negative and the rect below uses 0.
  const float markerHeight = r.y1 - r.y0 - 2 * kMarkerInset;
  if (const FrameId marker = Child(CR_BODY_SCALE_CHILD_MARKER))
    FrameSetRect(marker, {r.x0 - kMarkerGap, r.y0 + kMarkerInset},
                 {kMarkerWidth, markerHeight > 0 ? markerHeight : 0});
  if (const FrameId label = Child(CR_BODY_SCALE_CHILD_LABEL)) {
    // The label is measured without limits because its width and height depend on the text. Rects
    // are placed by their lower edge, so the height is subtracted to put the label's top 130 below
    // the slider's.
    const Vec2 labelSize = FrameCalcSize(label, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
    const float centre = (r.x0 + r.x1) / 2;
    FrameSetRect(label, {centre - kLabelLeft, r.y1 - kLabelDrop - labelSize.y}, labelSize);
  }
}

// Heights are polled here, once per rendered frame, because the model can move without any message
// to the pane. A hidden pane skips everything, the shimmer's phase included.
void CrBodyScalePane::OnRender(const FrameMsgLayoutDone* msg) {
  if (!FrameIsVisible(m_frameId)) return;
  float lower, upper;
  const FrameId slider = Child(CR_BODY_SCALE_CHILD_SLIDER);
  if (!AskHeights(&lower, &upper)) {
    ShowValue();
    Place(lower, upper);
  } else if (slider && CrBodyScaleNeedsPlacing(m_upper, upper, FrameGetOpacity(slider))) {
    // The remembered height changes only when the slider is placed on the screen. Slow drift is
    // therefore measured from the last placement, not from the last frame, and moves the slider
    // once it adds up to more than a tenth.
    m_lower = lower;
    m_upper = upper;
    Place(lower, upper);
  }
  m_phase += msg ? msg->elapsed : 0;
  if (m_track) {
    // Moving the kept model's texture transform animates the track without drawing it again. The
    // offset is on u, which TrackProc lays along the track's length.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {CrBodyScaleShimmer(m_phase), 0, 0});
    GrModelSetTextureTransform(m_track, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
  }
}

}  // namespace

int32_t CrBodyScaleOfWord(uint32_t word) {
  // A field of 13 is 13 - 16 = -3, and 7 stays 7. CrContext::IndexToValueFor does the opposite by
  // masking with 15.
  const uint32_t field = CrContext::WordField(word, CR_PROP_BODY_SCALE) & 15;
  return field >= 8 ? int32_t(field) - 16 : int32_t(field);
}

bool CrBodyScaleOffScreen(float lower, float upper) {
  // Heights measured from a model whose file gives no finite size place
  // nothing either.
  if (!std::isfinite(lower) || !std::isfinite(upper)) return true;
  // The finite test has to come first: comparisons with NaN are false, so this line would call
  // such heights visible. The limits themselves count as visible, so -1 and 1 pass.
  return (lower == 0 && upper == 0) || upper > 1 || lower < -1;
}

bool CrBodyScaleNeedsPlacing(float lastUpper, float upper, float sliderOpacity) {
  // After an off-screen spell the model may return at its old height. The nearly hidden slider is
  // then the one sign that it must be placed and faded in again.
  if (sliderOpacity < 0.2f) return true;
  // Zero is handled apart because the relative change below divides by the last height.
  if (lastUpper == 0) return upper != 0;
  // From 0.5 to 0.54 is 0.08 and stays; to 0.56 is 0.12 and moves. A negative last height only
  // flips the sign, which the test in both directions absorbs.
  const float change = (upper - lastUpper) / lastUpper;
  return change > 0.1f || change < -0.1f;
}

// For width 400 and heights 100 and 300 the rect is x 184 to 216, y 68 to 348. If the mapped
// heights come in reverse and the top would fall under the bottom, the rect gets zero height
// instead of a negative one.
FrameRect CrBodyScaleSliderRect(float paneWidth, float lowerY, float upperY) {
  const float x0 = (paneWidth - CR_BODY_SCALE_SLIDER_WIDTH) / 2;
  const float bottom = lowerY - CR_BODY_SCALE_BELOW_LOWER;
  float top = upperY + CR_BODY_SCALE_ABOVE_UPPER;
  if (top < bottom) top = bottom;
  return {x0, bottom, x0 + CR_BODY_SCALE_SLIDER_WIDTH, top};
}

// The offset starts at 0 and swings by about 0.011 of the art's width, some 5.6 of its 512
// columns, with a period of 2 pi / 5.737, about 1.1 s.
float CrBodyScaleShimmer(float phase) { return kShimmerAmplitude * std::sin(kShimmerRate * phase); }

uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrBodyScalePane>(hdr, param, reply);
}
