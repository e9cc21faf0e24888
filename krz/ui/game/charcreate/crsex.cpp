// The creation wizard's sex pane: the two sex cards with their live previews.
#include "krz/ui/game/charcreate/crsex.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlplace.h"
#include "engine/text/text.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uicharmodel.h"

namespace {

// Offers one selectable card per sex and draws a dressed character into the texture behind each
// card. CrSexPane builds the carousel, models and backdrops on creation, dresses the models again
// when the context reports a change, and writes a picked card back to CrContext. On each render it
// compares the device's reset count with the stored one, remakes the targets if they differ, and
// then draws model and backdrop into each target. The targets sit in s_targets, shared by all
// panes and freed when the last user goes. While they are missing, the cards show the backdrop
// materials.
constexpr uint32_t kSexes = 2;
constexpr uint32_t kCarouselStyle = 128;
constexpr int32_t kCarouselTextStyle = 9;
// Card width 0.4, height 0.4 x portrait height / portrait width.
constexpr UiCardSelectParams kCarousel{0.4f, 0.4f * CR_SEX_PORTRAIT_HEIGHT / CR_SEX_PORTRAIT_WIDTH, -0.2f, 0.0f,
                                       1.0f, 4};
constexpr uint32_t kMsgRender = 67;
constexpr uint32_t kNotifyNext = 6;

constexpr uint32_t kCapsRenderTargets = 0x80000;
constexpr uint32_t kTextureFlags = 384;
constexpr uint32_t kTargetMaterialFlags = 384, kBackdropMaterialFlags = 448;
constexpr uint32_t kClearKind = 2;
// The backdrop quad's depth in its square's projection: at the back, so that
// the model drawn in the same list stands in front of it.
constexpr float kBackdropDepth = 0.9999f;

// The preview camera.
constexpr Vec3 kEyeOffset{0, 67.06707f, 1.401402f};
// Half the eye's height offset. With up at -z a larger z is lower, so the eye sits slightly below
// the target and looks gently upward.
constexpr Vec3 kTargetOffset{0, 0, 0.700701f};
constexpr Vec3 kUp{0, 0, -1};
// The half angle is horizontal and in radians; the vertical extent follows from the portrait's
// aspect.
constexpr float kHalfAngle = 0.1563035f, kFar = 1000;

// The backdrop art of each sex (content files the content has not named
// yet: 0 until given) and the plain colour that stands in for it.
constexpr uint32_t kBackdropArt[kSexes] = {0, 0};
constexpr uint32_t kPlainBackdrop = 0xFF303848;

// The targets shared by every sex pane, their materials and the device reset
// count they were made at.
struct SharedTargets {
  HGrTexture textures[kSexes] = {};
  HGrMaterial materials[kSexes] = {};
  uint32_t resetCount = 0;
  uint32_t users = 0;
};
SharedTargets s_targets;

// Wraps one texture in a material that the caller then owns. The texture handle stays the caller's
// to close.
HGrMaterial MaterialFromTexture(HGrTexture texture, uint32_t flags) {
  const uint32_t texOp = 0, texFlags = kTextureFlags;
  return GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, flags, 0);
}

HGrMaterial BackdropMaterial(uint32_t sex) {
  HGrTexture texture = nullptr;
  if (const uint32_t art = CrSexBackdropArt(sex)) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(art, path);
    texture = GrTextureCreateFromFile(path, 64);
  } else {
    // Sixteen texels fill the 4 x 4 texture created below.
    uint32_t plain[16];
    for (uint32_t& texel : plain) texel = kPlainBackdrop;
    void* bits[1] = {plain};
    texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
  }
  if (!texture) return nullptr;
  HGrMaterial material = MaterialFromTexture(texture, kBackdropMaterialFlags);
  // Gives up this function's own handle; from here on the texture lives through the material's
  // reference.
  HandleClose(texture);
  return material;
}

// Setting the handles to null makes a second call harmless and HaveTargets false. The reset count
// and the user count are left alone: the first holds off another attempt until the device resets,
// the second still has to match the panes alive.
void ReleaseTargets() {
  for (uint32_t s = 0; s < kSexes; ++s) {
    HandleCloseSafe(s_targets.materials[s]);
    HandleCloseSafe(s_targets.textures[s]);
    s_targets.materials[s] = nullptr;
    s_targets.textures[s] = nullptr;
  }
}

// Materials are enough to test, since MakeTargets creates one only after its texture exists.
bool HaveTargets() { return s_targets.materials[0] && s_targets.materials[1]; }

// Makes both targets (a texture kept from before is used again) and their
// materials. A target the device does not take, or a material it cannot
// draw with, releases both: the cards keep their backdrops.
bool MakeTargets() {
  // Materials are rebuilt on every call, while textures already held are kept.
  for (uint32_t s = 0; s < kSexes; ++s) {
    HandleCloseSafe(s_targets.materials[s]);
    s_targets.materials[s] = nullptr;
  }
  // Stored before the outcome is known, so a failed attempt is not repeated each frame; OnRender
  // tries again only once the count changes.
  s_targets.resetCount = GrDeviceGetResetCount(nullptr);
  bool made = true;
  for (uint32_t s = 0; s < kSexes && made; ++s) {
    if (!s_targets.textures[s])
      s_targets.textures[s] = GrTextureCreateRenderTarget({CR_SEX_PORTRAIT_WIDTH, CR_SEX_PORTRAIT_HEIGHT}, false);
    made = s_targets.textures[s] != nullptr;
    if (made) {
      // Binding the texture and flushing at once brings a refusal out here, as the flush's result,
      // instead of in the middle of a preview.
      GrDeviceSetRenderTarget(nullptr, s_targets.textures[s], true);
      made = GrDeviceFlush(nullptr);
    }
    if (made) {
      s_targets.materials[s] = MaterialFromTexture(s_targets.textures[s], kTargetMaterialFlags);
      made = s_targets.materials[s] && GrDeviceValidateMaterial(nullptr, s_targets.materials[s]);
    }
    if (!made) LogMsgA(2, "Sex: preview target %u could not be made; the cards keep their backdrops", s);
  }
  // Runs after a failure too, so that drawing never stays bound to a preview texture.
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  if (!GrDeviceValidate(nullptr)) LogMsgA(2, "Sex: the device did not validate after making the preview targets");
  if (!made) {
    // Sends the switch away from the targets to the device before their textures are closed.
    GrDeviceFlush(nullptr);
    ReleaseTargets();
  }
  return made;
}

// A quad over (-1, -1)..(1, 1) of the backdrop, with its transforms captured
// in the orthographic projection of that square.
HGrModel BackdropModel(HGrMaterial material) {
  static const float kSquare[4] = {-1, -1, 1, 1};
  HGrModel model = GrBuildQuadModel(kSquare, kBackdropDepth, 1, material);
  if (!model) return nullptr;
  // The capture below reads the current transforms, so they are replaced for its duration and
  // popped afterwards in reverse order. Because the model keeps what was captured, the preview
  // camera does not move the backdrop.
  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformPush(GR_TRANSFORM_WORLD);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1, -1, 1, 1}, 1);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
  GrModelSetWorldTransform(model, 0);
  GrModelCaptureTransforms(model);
  GrTransformPop(GR_TRANSFORM_WORLD, 1);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  return model;
}

// One instance per pane frame. It borrows the CrContext, owns its backdrops and holds one
// reference on each model; the render targets belong to s_targets.
class CrSexPane : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnShow(uintptr_t shown) override;
  void OnRender(const FrameMsgLayoutDone* msg) override;

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)param, (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case CR_MSG_CHAPTER_CHANGED:
      case CR_MSG_PROFESSION_CHANGED:
      case CR_MSG_SEX_CHANGED:
        // hdr->param is the slot holding the instance. While it is empty the message is still
        // reported as handled, but nothing is refreshed.
        if (hdr->param && *hdr->param) UiCtlInstanceGet<CrSexPane>(hdr)->RefreshPreviews();
        return true;
      default:
        return false;
    }
  }

 private:
  FrameId Carousel() const { return FrameGetChild(m_frameId, CR_SEX_CHILD_CAROUSEL); }
  void RefreshPreviews();
  void SetCardMaterials();
  void RenderPreview(uint32_t sex, float elapsed);

  CrContext* m_context = nullptr;
  HGrMaterial m_backdropMaterials[kSexes] = {};
  HGrModel m_backdrops[kSexes] = {};
  UiChModel* m_models[kSexes] = {};
  // Scratch arrays, emptied and refilled for each preview. The points arrive as a flat run of x,
  // y, z.
  TArray<HGrModel> m_renderList{64};
  TArray<float> m_points{21};
  TArray<float> m_directions{21};
  // Read once in OnCreate; when false, OnRender returns at once and the cards keep their
  // backdrops.
  bool m_canRender = false;
};

void CrSexPane::OnCreate(const uintptr_t* createParam) {
  UiCharLightAcquire();
  m_context = reinterpret_cast<CrContext*>(*createParam);
  ASSERTMSG(m_context, "m_context");
  // Counted whether or not targets can be made, so that OnDestroy can always take one off.
  ++s_targets.users;
  m_canRender = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & kCapsRenderTargets) != 0;
  // The result is not needed here: HaveTargets gives the answer when the cards are filled.
  if (m_canRender) MakeTargets();
  for (uint32_t s = 0; s < kSexes; ++s) {
    m_backdropMaterials[s] = BackdropMaterial(s);
    m_backdrops[s] = BackdropModel(m_backdropMaterials[s]);
    m_models[s] = new UiChModel;
    // Balanced by the Release in OnDestroy.
    m_models[s]->AddRef();
  }
  const FrameId carousel =
      FrameCreate(m_frameId, kCarouselStyle, CR_SEX_CHILD_CAROUSEL, UiCardSelectProc, uintptr_t(&kCarousel), nullptr);
  if (carousel) {
    FrameSetTextStyle(carousel, kCarouselTextStyle);
    const bool targets = m_canRender && HaveTargets();
    // Cards are added in sex order, which makes a card's index equal to its sex. Captions,
    // materials and selection all rely on this.
    for (uint32_t s = 0; s < kSexes; ++s) {
      UiCardAddMsg add{1, targets ? s_targets.materials[s] : m_backdropMaterials[s], {0, 0, 1, 1}};
      FrameSendMessage(carousel, UI_CARD_MSG_ADD, &add, nullptr);
      UiCardCaptionMsg caption{s, 0, carousel, TextEncode(CR_SEX_TEXT_CARD[s])};
      FrameSendMessage(carousel, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
    }
    const uint32_t sex = m_context->GetSex();
    if (sex < kSexes) FrameSendMessage(carousel, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(sex)), nullptr);
  }
  // The first dressing is a direct call, since the change messages are registered only below. It
  // follows the carousel's creation because it also enables the cards.
  RefreshPreviews();
  FrameRegisterMessage(m_frameId, kMsgRender);
  FrameRegisterMessage(m_frameId, CR_MSG_CHAPTER_CHANGED);
  FrameRegisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
  FrameRegisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
}

void CrSexPane::OnDestroy() {
  // Messages are turned off first, so that no refresh reaches models already released.
  FrameUnregisterMessage(m_frameId, kMsgRender);
  FrameUnregisterMessage(m_frameId, CR_MSG_CHAPTER_CHANGED);
  FrameUnregisterMessage(m_frameId, CR_MSG_PROFESSION_CHANGED);
  FrameUnregisterMessage(m_frameId, CR_MSG_SEX_CHANGED);
  for (uint32_t s = 0; s < kSexes; ++s) {
    HandleCloseSafe(m_backdrops[s]);
    HandleCloseSafe(m_backdropMaterials[s]);
    m_backdrops[s] = nullptr;
    m_backdropMaterials[s] = nullptr;
    if (m_models[s]) m_models[s]->Release();
    m_models[s] = nullptr;
  }
  m_renderList.Clear();
  m_points.Clear();
  m_directions.Clear();
  // The zero test keeps the unsigned count from wrapping. With two panes alive, the first to go
  // takes it from 2 to 1 and the targets stay; the second takes it to 0 and frees them.
  if (s_targets.users && !--s_targets.users) ReleaseTargets();
  UiCharLightRelease();
}

void CrSexPane::RefreshPreviews() {
  // PvP characters dress by race, counted from 0: race 0 gives 1. Others use their chapter, and 0,
  // none chosen yet, becomes 1.
  const uint32_t chapter = m_context->IsPvp() ? m_context->GetRace() + 1
                           : m_context->GetChapter() ? m_context->GetChapter()
                                                     : 1;
  const uint32_t colour = m_context->GetSlotColour(0);
  const FrameId carousel = Carousel();
  for (uint32_t s = 0; s < kSexes; ++s) {
    // The appearance is asked for per sex, not for the chosen one, so both cards stay current
    // whichever is selected.
    m_models[s]->SetAppearance(m_context->GetWordOfSex(s));
    m_models[s]->DressStarter(chapter, colour);
    if (carousel) FrameSendMessage(carousel, UI_CARD_MSG_ENABLE, reinterpret_cast<void*>(uintptr_t(s)), nullptr);
  }
}

// The cards' materials: the targets' while they exist, else the backdrops.
void CrSexPane::SetCardMaterials() {
  const FrameId carousel = Carousel();
  if (!carousel) return;
  const bool targets = HaveTargets();
  for (uint32_t s = 0; s < kSexes; ++s) {
    UiCardMaterialMsg set{s, targets ? s_targets.materials[s] : m_backdropMaterials[s]};
    FrameSendMessage(carousel, UI_CARD_MSG_SET_MATERIAL, &set, nullptr);
  }
}

void CrSexPane::OnChildNotify(const FrameNotifyRecord* rec) {
  // value1 carries the address of the notice, so a null one is dropped before it is read.
  if (rec->childCode != CR_SEX_CHILD_CAROUSEL || rec->code != UI_CARD_NOTIFY_SELECTED || !rec->value1) return;
  const auto* notice = reinterpret_cast<const UiCardNotice*>(rec->value1);
  // The index is unsigned, so -1 arrives as a huge value and is rejected along with 2.
  if (notice->index >= kSexes) return;
  // Taken before SetSex, whose change message runs other handlers. The sex is stored before the
  // parent hears of the double click, so the next step already sees it.
  const bool next = notice->flag != 0;
  m_context->SetSex(notice->index);
  if (next) FrameNotifyParent(m_frameId, kNotifyNext, 0, 0);
}

void CrSexPane::OnShow(uintptr_t shown) {
  if (!shown) return;
  if (const FrameId carousel = Carousel()) FrameSendMessage(carousel, UI_CARD_MSG_RESTART_FADE, nullptr, nullptr);
}

void CrSexPane::OnRender(const FrameMsgLayoutDone* msg) {
  if (!m_canRender || !FrameIsVisible(m_frameId)) return;
  if (GrDeviceGetResetCount(nullptr) != s_targets.resetCount) {
    MakeTargets();
    // MakeTargets has closed the old materials, so the cards need the new ones, or their backdrops
    // if it failed.
    SetCardMaterials();
  }
  if (!HaveTargets()) return;
  const float elapsed = msg ? msg->elapsed : 0;
  for (uint32_t s = 0; s < kSexes; ++s) RenderPreview(s, elapsed);
}

void CrSexPane::RenderPreview(uint32_t sex, float elapsed) {
  m_points.Clear();
  m_directions.Clear();
  m_models[sex]->GetActionPoints(CR_SEX_POINT_LOOK, &m_points, &m_directions);
  Vec3 look{0, 0, 0};
  // Only the first point counts, and it needs all three coordinates.
  if (m_points.Count() >= 3) look = {m_points[0], m_points[1], m_points[2]};
  // A look point exactly at the origin is taken as none: the model is still updated but not drawn.
  const bool looked = look.x != 0 || look.y != 0 || look.z != 0;
  CrSexCamera camera;
  CrSexGetCamera(look, &camera);

  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, camera.eye, camera.target, camera.up);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, camera.frustum, camera.depth);
  const Vec3 d{camera.target.x - camera.eye.x, camera.target.y - camera.eye.y, camera.target.z - camera.eye.z};
  // The offsets put eye and target about 67.07 apart whatever the look point, so the division has
  // no zero case.
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  ModelSetView(camera.eye.x, camera.eye.y, camera.eye.z, d.x / length, d.y / length, d.z / length);

  m_renderList.Clear();
  m_models[sex]->Update(elapsed, &m_renderList);
  if (looked && m_renderList.Count()) {
    // Must happen while the camera's transforms are current, since the models keep what is
    // captured here.
    GrModelsCaptureTransforms(m_renderList.Count(), m_renderList.Data());
    UiCharLightApply(m_renderList.Count(), m_renderList.Data());
  } else {
    m_renderList.Clear();
  }
  // Added after the capture and the lighting, so the backdrop keeps its own projection and is left
  // unlit.
  if (m_backdrops[sex]) m_renderList.Add(m_backdrops[sex]);

  // Drawing already queued goes to the target it was meant for before the switch.
  GrDeviceFlush(nullptr);
  GrDeviceSetRenderTarget(nullptr, s_targets.textures[sex], true);
  const uint32_t clear = 0;
  GrDeviceClear(nullptr, kClearKind, &clear);
  if (m_renderList.Count()) GrDeviceRenderModels(nullptr, m_renderList.Count(), m_renderList.Data(), 0);
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  GrDeviceFlush(nullptr);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  m_renderList.Clear();
}

}  // namespace

// An index out of range gives 0, which BackdropMaterial turns into the plain colour.
uint32_t CrSexBackdropArt(uint32_t sex) { return sex < kSexes ? kBackdropArt[sex] : 0; }

// The look point only shifts eye and target; the frustum is the same for any look.
void CrSexGetCamera(const Vec3& look, CrSexCamera* out) {
  out->eye = {look.x + kEyeOffset.x, look.y + kEyeOffset.y, look.z + kEyeOffset.z};
  out->target = {look.x + kTargetOffset.x, look.y + kTargetOffset.y, look.z + kTargetOffset.z};
  out->up = kUp;
  const float halfWidth = kFar * std::tan(kHalfAngle);
  const float aspect = float(CR_SEX_PORTRAIT_WIDTH) / float(CR_SEX_PORTRAIT_HEIGHT);
  // The half width is 1000 * tan(0.1563035), about 157.6; the aspect is 256 / 512 = 0.5, so the
  // half height is about 315.2.
  const float halfHeight = aspect != 0 ? halfWidth / aspect : halfWidth;
  out->frustum = {-halfWidth, -halfHeight, halfWidth, halfHeight};
  out->depth = kFar;
}

HandleRec* CrSexTargetMaterial(uint32_t sex) { return sex < kSexes ? s_targets.materials[sex] : nullptr; }
uint32_t CrSexTargetResetCount() { return s_targets.resetCount; }

uintptr_t CrSexFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<CrSexPane>(hdr, param, reply);
}
