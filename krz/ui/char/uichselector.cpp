// The slot selector: the card carousel of the character slots, the cards'
// region art and the live portraits rendered into eight small targets in
// rotation.
#include "krz/ui/char/uichselector.h"

#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlplace.h"
#include "krz/const/constdata.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uicardselect.h"

namespace {

// The rename message's arrays hold exactly this many characters, so a name of full length has no
// terminator there.
constexpr unsigned kNameChars = 20;
constexpr unsigned kSummaryMax = 64;
constexpr int32_t kCarouselChild = 0;
constexpr uint32_t kCarouselStyle = 128;
constexpr UiCardSelectParams kCarouselParams{0.4f, 0.4f, 0, 1.0f, 1.0f, 8};
constexpr uint32_t kMsgRender = 67;

// With up to eight cards in view, each gets a target of its own within one render pass; beyond
// that the rotation comes round to targets already used in the pass.
constexpr unsigned kTargets = 8;
constexpr uint32_t kTargetSize = 128;
constexpr uint32_t kMetricCaps = 19, kCapsRenderTargets = 0x80000;
constexpr uint32_t kClearKind = 2;

// The portrait camera: eye offset from the look point, up, the frustum.
constexpr Vec3 kEyeOffset{0, 77.07708f, 27.727728f};
constexpr Vec3 kUp{0, 0, -1};
constexpr Vec3 kDefaultLook{0, 0, -60};
constexpr float kFov = 0.21055f, kDistance = 1000;

// The layer flags of every card texture; the material flags of the cards
// (plain art and portraits) and of the region backgrounds.
constexpr uint32_t kCardTextureFlags = 384;
constexpr uint32_t kCardArtFlags = 256, kRegionArtFlags = 448;
// An end piece uses up to 502 of the picture's 512 columns; the column after them is stretched
// over the middle.
constexpr uint32_t kStripHeight = 256, kStripColumns = 512, kStripEnd = 502;

// Valid regions run from 0 to 26, the index range of kRegionArt.
constexpr uint32_t kRegions = 27, kRegionDefault = 7;
// The map record's word of the region.
constexpr unsigned kMapRegionOffset = 2 * 4;

// The art files: the plain card, the strip and the 22 region pictures (the
// region pictures of the loading screen until the content names the
// selector's own).
constexpr uint32_t kCardArtFile = 134761;
constexpr uint32_t kStripArtFile = 134761;
constexpr uint32_t kRegionArtFiles[22] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522, 164516, 164520,
    164518, 205497, 205495, 205491, 205493, 205499, 283969, 283975, 283971, 283973, 293929,
};
// The art index of each region: regions 0, 25 and 26 share one picture, 13
// and 22 one, 20 and 23 one, 11 and 24 one.
constexpr uint8_t kRegionArt[kRegions] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                          14, 15, 16, 17, 18, 19, 20, 21, 13, 20, 11, 0,  0};

// One layer of the texture, as the carousel's cards are drawn.
HGrMaterial MaterialFromTexture(HGrTexture texture, uint32_t flags) {
  const uint32_t texOp = 0, texFlags = kCardTextureFlags;
  return GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, flags, 0);
}

// Returns null when the texture cannot be made; the caller owns the material it gets.
HGrMaterial MaterialFromFile(uint32_t file, uint32_t flags) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HGrTexture texture = GrTextureCreateFromFile(path, 64);
  if (!texture) return nullptr;
  HGrMaterial material = MaterialFromTexture(texture, flags);
  // Just the material goes back to the caller, so this handle ends here. The portrait targets keep
  // their texture handles instead, because each texture is needed again as the render target.
  HandleClose(texture);
  return material;
}

// The comparison stops at 20 characters and is case-sensitive: "anna" does not match "Anna".
bool SameName(const wchar* a, const wchar* b) {
  return StrCmp(a, b, kNameChars) == 0;
}

// What an occupied slot needs for its portrait: its own copy of the record, a counted reference on
// the model and the region quad. The selector owns the card and lends it a target for each render.
class UiChSelectorCard {
 public:
  // The model may be null; the card then renders the region picture alone. The record is copied,
  // so the caller's may go after the add message.
  UiChSelectorCard(const GcCharacter& record, UiChModel* model) : m_record(record), m_model(model) {
    if (m_model) m_model->AddRef();
    const uint32_t region = UiChSelectorRegion(record.summaryBytes, record.summary);
    HGrMaterial material = MaterialFromFile(UiChSelectorRegionArt(region), kRegionArtFlags);
    static const float kUnit[4] = {0, 0, 1, 1};
    m_background = GrBuildQuadModel(kUnit, 0, 1, material);
    HandleCloseSafe(material);
    if (m_background) {
      // The quad's transforms are captured once, here, under a unit projection with identity view
      // and world. It therefore covers the whole target wherever the portrait camera later stands.
      // The three pops leave the stacks as the caller had them.
      GrTransformPush(GR_TRANSFORM_PROJECTION);
      GrTransformPush(GR_TRANSFORM_VIEW);
      GrTransformPush(GR_TRANSFORM_WORLD);
      GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
      GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 1, 1, 0}, 1);
      GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
      GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
      GrModelCaptureTransforms(m_background);
      GrTransformPop(GR_TRANSFORM_WORLD, 1);
      GrTransformPop(GR_TRANSFORM_VIEW, 1);
      GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
  }
  ~UiChSelectorCard() {
    if (m_model) m_model->Release();
    HandleCloseSafe(m_background);
  }
  // A copied card would release the model and close the quad a second time in its destructor.
  UiChSelectorCard(const UiChSelectorCard&) = delete;
  UiChSelectorCard& operator=(const UiChSelectorCard&) = delete;

  void RenderPortrait(HGrTexture target);

  GcCharacter m_record;
  // Null or a reference taken in the constructor and given back in the destructor.
  UiChModel* m_model;
  HGrModel m_background = nullptr;
  // Refilled by each portrait: the head points as plain floats, three to a point.
  TArray<float> m_points;
  TArray<HGrModel> m_renderList;
};

// Aims the camera at the model's head, draws the model's parts and the region quad into the
// target, then restores the null render target and both transform stacks.
void UiChSelectorCard::RenderPortrait(HGrTexture target) {
  m_points.Clear();
  TArray<float> directions;
  if (m_model) m_model->GetActionPoints(UI_CH_MODEL_POINT_HEAD, &m_points, &directions);
  UiChSelectorPortraitCamera portrait;
  // Fewer than three floats means there is no head point, or no model to ask; null then selects
  // the default look point. Of several points the first is used.
  UiChSelectorGetPortraitCamera(m_points.Count() >= 3 ? m_points.Data() : nullptr, &portrait);
  const Vec3 eye = portrait.eye, look = portrait.look;

  GrTransformPush(GR_TRANSFORM_PROJECTION);
  GrTransformPush(GR_TRANSFORM_VIEW);
  GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
  GrTransformLookAt(GR_TRANSFORM_VIEW, eye, look, portrait.up);
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  GrTransformFrustum(GR_TRANSFORM_PROJECTION, portrait.frustum, portrait.depth);

  const Vec3 d{look.x - eye.x, look.y - eye.y, look.z - eye.z};
  // The eye is the look point plus a fixed offset, so the length is about 81.9 for either kind of
  // look point and the divisions below cannot meet a zero.
  const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  ModelSetView(eye.x, eye.y, eye.z, d.x / length, d.y / length, d.z / length);
  m_renderList.Clear();
  if (m_model) m_model->CollectModels(&m_renderList);
  // This must come before the background joins the list: the models take the portrait camera from
  // the current stacks, while the quad has to keep the unit projection captured in the
  // constructor.
  if (m_renderList.Count()) GrModelsCaptureTransforms(m_renderList.Count(), m_renderList.Data());
  if (m_background) m_renderList.Add(m_background);

  // Flushing here and after the target is reset sends the portrait out as a batch of its own,
  // apart from the draws around it.
  GrDeviceFlush(nullptr);
  GrDeviceSetRenderTarget(nullptr, target, true);
  const uint32_t clear = 0;
  GrDeviceClear(nullptr, kClearKind, &clear);
  if (m_renderList.Count()) GrDeviceRenderModels(nullptr, m_renderList.Count(), m_renderList.Data(), 0);
  // The texture has to stop being the render target before the carousel draws a card with it.
  GrDeviceSetRenderTarget(nullptr, nullptr, true);
  GrDeviceFlush(nullptr);
  GrTransformPop(GR_TRANSFORM_VIEW, 1);
  GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
  m_renderList.Clear();
}

// Keeps the slots' cards beside a carousel child that draws and selects them. Index i means the
// same slot in m_cards and in the carousel, so Add, Clear and Remove must keep the two in step.
// Messages name a character; Find turns the name into that index. OnRender replaces the card
// materials with fresh portraits.
class UiChSelector : public UiCtlInstance {
 public:
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  void OnCreate(const uintptr_t* createParam) override;
  void OnDestroy() override;
  void OnPaint(const FrameMsgPaint* msg) override;
  void OnChildNotify(const FrameNotifyRecord* rec) override;
  void OnShow(uintptr_t shown) override;
  void OnRender(const FrameMsgLayoutDone* msg) override;

 private:
  // Looked up on each use and not stored; callers check for a missing child.
  FrameId Carousel() const { return FrameGetChild(m_frameId, kCarouselChild); }
  void Add(const UiChSelectorAddMsg* msg);
  void Clear();
  void Select(const wchar* name);
  void Remove(const wchar* name);
  void Rename(const UiChSelectorRenameMsg* msg);
  int32_t Find(const wchar* name) const;
  void CreateTargets();
  void ReleaseTargets();

  // Owned by the selector. A null entry is an empty or removed slot and still counts as an index.
  TArray<UiChSelectorCard*> m_cards;
  // The target used last. Starting at 7 makes the first portrait use (7 + 1) % 8 = 0.
  uint32_t m_lastTarget = kTargets - 1;
  // Entry i draws the texture in m_targets[i]; the two are made and released as pairs.
  HGrMaterial m_materials[kTargets] = {};
  HGrTexture m_targets[kTargets] = {};
  // True only once all eight targets have been made and accepted by the device.
  bool m_canRender = false;
  // The picture of an empty slot, of a removed one, and of a new card until its first portrait.
  HGrMaterial m_cardArt = nullptr;
  HGrMaterial m_strip = nullptr;
};

void UiChSelector::OnCreate(const uintptr_t* createParam) {
  (void)createParam;
  // The parameters go by address; they are a namespace constant, so the pointer stays valid after
  // this call.
  const FrameId carousel = FrameCreate(m_frameId, kCarouselStyle, kCarouselChild, UiCardSelectProc,
                                       reinterpret_cast<uintptr_t>(&kCarouselParams), nullptr);
  (void)carousel;
  FrameRegisterMessage(m_frameId, kMsgRender);
  m_cardArt = MaterialFromFile(kCardArtFile, kCardArtFlags);
  m_strip = MaterialFromFile(kStripArtFile, kCardArtFlags);
  CreateTargets();
}

// All or nothing: either eight targets are ready and m_canRender is set, or none is kept.
void UiChSelector::CreateTargets() {
  if (!(GrDeviceGetMetric(nullptr, kMetricCaps) & kCapsRenderTargets)) return;
  // Clears out earlier work, so that the result of the flush below speaks for the target switch
  // alone.
  GrDeviceFlush(nullptr);
  for (unsigned i = 0; i < kTargets; ++i) {
    m_targets[i] = GrTextureCreateRenderTarget({kTargetSize, kTargetSize}, false);
    if (m_targets[i]) m_materials[i] = MaterialFromTexture(m_targets[i], kCardArtFlags);
    // The device must take it as its target.
    bool set = false;
    if (m_targets[i] && m_materials[i]) {
      GrDeviceSetRenderTarget(nullptr, m_targets[i], true);
      // Commands are queued, so a refused target shows up in the flush's result and not in the
      // call that sets it.
      set = GrDeviceFlush(nullptr);
      GrDeviceSetRenderTarget(nullptr, nullptr, true);
      GrDeviceFlush(nullptr);
    }
    // One failure gives up the earlier targets too: if target 1 is refused, target 0 is closed as
    // well and the remaining entries are still null.
    if (!set) {
      LogMsgA(2, "Selector: portrait target %u could not be made; cards keep their plain art", i);
      ReleaseTargets();
      return;
    }
  }
  m_canRender = true;
}

// Can run twice, after a failed CreateTargets and again from OnDestroy, because the handles are
// set to null once closed.
void UiChSelector::ReleaseTargets() {
  for (unsigned i = 0; i < kTargets; ++i) {
    HandleCloseSafe(m_materials[i]);
    HandleCloseSafe(m_targets[i]);
    m_materials[i] = nullptr;
    m_targets[i] = nullptr;
  }
  m_canRender = false;
}

void UiChSelector::OnDestroy() {
  FrameUnregisterMessage(m_frameId, kMsgRender);
  // Null entries are fine for delete; a real card gives back its model reference here.
  for (UiChSelectorCard* card : m_cards) delete card;
  m_cards.Clear();
  ReleaseTargets();
  HandleCloseSafe(m_cardArt);
  HandleCloseSafe(m_strip);
  m_cardArt = m_strip = nullptr;
}

void UiChSelector::OnPaint(const FrameMsgPaint* msg) {
  if (!m_strip) return;
  const float width = msg->clientWidth;
  // At width 1024 the ends take 502 each and leave 20 for the middle. At width 800 they shrink to
  // 400 each, the middle is skipped, and u is 400 / 512 = 0.78125.
  const float end = width < 2 * kStripEnd ? width / 2 : float(kStripEnd);
  const float h = float(kStripHeight), columns = float(kStripColumns);
  const float u = end / columns;
  // The left end, the middle column stretched, the right end mirrored.
  FrameContentAddMaterial(m_frameId, {0, 0, end, h}, m_strip, {0, 0}, {u, 1}, 0, nullptr);
  if (width > 2 * end)
    FrameContentAddMaterial(m_frameId, {end, 0, width - end, h}, m_strip,
                            {(kStripEnd + 0.5f) / columns, 0}, {0, 1}, 0, nullptr);
  // Starting at u with an extent of -u runs the texture backwards to column 0, which gives the
  // mirror image.
  FrameContentAddMaterial(m_frameId, {width - end, 0, width, h}, m_strip, {u, 0}, {-u, 1}, 0,
                          nullptr);
}

void UiChSelector::OnChildNotify(const FrameNotifyRecord* rec) {
  if (rec->childCode != kCarouselChild || rec->code != UI_CARD_NOTIFY_SELECTED || !rec->value1)
    return;
  const auto* notice = reinterpret_cast<const UiCardNotice*>(rec->value1);
  // The name stays null for an empty or removed slot, so the parent has to tell slots apart by
  // index.
  UiChSelectorNotice out{nullptr, notice->flag ? 1u : 0u, notice->index};
  if (notice->index < m_cards.Count() && m_cards[notice->index])
    out.name = m_cards[notice->index]->m_record.name;
  // The notice lives on this stack and its name points into the card's record, so a parent that
  // wants either later must copy it during the call.
  FrameNotifyParent(m_frameId, UI_CH_SELECTOR_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&out), 0);
}

void UiChSelector::OnShow(uintptr_t shown) {
  if (!shown) return;
  if (FrameId carousel = Carousel())
    FrameSendMessage(carousel, UI_CARD_MSG_RESTART_FADE, nullptr, nullptr);
}

// Runs on the registered render message. With three cards in view the targets go 0, 1, 2 in one
// pass, then 3, 4, 5, then 6, 7, 0.
void UiChSelector::OnRender(const FrameMsgLayoutDone* msg) {
  (void)msg;
  if (!m_canRender || !FrameIsVisible(m_frameId)) return;
  const FrameId carousel = Carousel();
  if (!carousel) return;
  for (uint32_t i = 0; i < m_cards.Count(); ++i) {
    UiChSelectorCard* card = m_cards[i];
    if (!card) continue;
    // The index itself travels in the pointer parameter. Cards out of view are skipped before the
    // rotation advances, so they use up no target.
    if (!FrameSendMessage(carousel, UI_CARD_MSG_IS_IN_VIEW, reinterpret_cast<void*>(uintptr_t(i)),
                          nullptr))
      continue;
    m_lastTarget = (m_lastTarget + 1) % kTargets;
    card->RenderPortrait(m_targets[m_lastTarget]);
    UiCardMaterialMsg set{i, m_materials[m_lastTarget]};
    // The carousel must be told after every portrait, since the card's target changes from pass to
    // pass.
    FrameSendMessage(carousel, UI_CARD_MSG_SET_MATERIAL, &set, nullptr);
  }
}

void UiChSelector::Add(const UiChSelectorAddMsg* msg) {
  UiChSelectorCard* card = nullptr;
  if (msg && msg->record) card = new UiChSelectorCard(*msg->record, msg->model);
  // A null card is stored too; leaving it out would shift the later slots against the carousel.
  m_cards.Add(card);
  if (FrameId carousel = Carousel()) {
    UiCardAddMsg add{1, m_cardArt, {0, 0, 1, 1}};
    FrameSendMessage(carousel, UI_CARD_MSG_ADD, &add, nullptr);
  }
}

// Empties both lists together. The targets and the rotation stay as they are for cards added
// later.
void UiChSelector::Clear() {
  if (FrameId carousel = Carousel()) FrameSendMessage(carousel, UI_CARD_MSG_CLEAR, nullptr, nullptr);
  for (UiChSelectorCard* card : m_cards) delete card;
  m_cards.Clear();
}

// Gives the first match, or -1 for a null or unknown name. Null entries are stepped over.
int32_t UiChSelector::Find(const wchar* name) const {
  if (!name) return -1;
  for (uint32_t i = 0; i < m_cards.Count(); ++i)
    if (m_cards[i] && SameName(m_cards[i]->m_record.name, name)) return int32_t(i);
  return -1;
}

void UiChSelector::Select(const wchar* name) {
  // The carousel takes only a card's index (it asserts on -1, "no card"):
  // without a name, or with a name no card has, the selection stays.
  const int32_t index = Find(name);
  if (index < 0) return;
  if (FrameId carousel = Carousel())
    FrameSendMessage(carousel, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(intptr_t(index)), nullptr);
}

// The slot remains, with a null entry, so the indexes of the cards after it do not move.
void UiChSelector::Remove(const wchar* name) {
  const int32_t index = Find(name);
  if (index < 0) return;
  delete m_cards[uint32_t(index)];
  m_cards[uint32_t(index)] = nullptr;
  if (FrameId carousel = Carousel()) {
    // Without this the carousel would go on showing the last portrait of the removed character.
    UiCardMaterialMsg set{uint32_t(index), m_cardArt};
    FrameSendMessage(carousel, UI_CARD_MSG_SET_MATERIAL, &set, nullptr);
  }
}

// Changes the card's own copy of the record; neither the selection nor the slot's place is
// touched.
void UiChSelector::Rename(const UiChSelectorRenameMsg* msg) {
  if (!msg) return;
  // One character longer than the message's array and zeroed, so even a 20-character old name ends
  // in a terminator.
  wchar oldName[kNameChars + 1] = {};
  memcpy(oldName, msg->oldName, sizeof(msg->oldName));
  const int32_t index = Find(oldName);
  if (index < 0) return;
  wchar* name = m_cards[uint32_t(index)]->m_record.name;
  bool ended = false;
  for (unsigned i = 0; i < kNameChars; ++i) {
    // Once the new name ends, the rest is filled with zeros. Neither the tail of a longer old name
    // nor bytes after the message's terminator remain in the record.
    ended = ended || !msg->newName[i];
    name[i] = ended ? 0 : msg->newName[i];
  }
}

bool UiChSelector::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
                              uintptr_t* result) {
  // Relies on the message ids being consecutive, 70 to 75. A false return leaves the result
  // untouched.
  if (hdr->msgId < UI_CH_SELECTOR_MSG_ADD || hdr->msgId > UI_CH_SELECTOR_MSG_RENAME) return false;
  auto* self = UiCtlInstanceGet<UiChSelector>(hdr);
  *result = 0;
  switch (hdr->msgId) {
    case UI_CH_SELECTOR_MSG_ADD:
      self->Add(static_cast<const UiChSelectorAddMsg*>(param));
      break;
    case UI_CH_SELECTOR_MSG_CLEAR:
      self->Clear();
      break;
    case UI_CH_SELECTOR_MSG_SELECT:
      self->Select(static_cast<const wchar*>(param));
      break;
    case UI_CH_SELECTOR_MSG_GET_SELECTED: {
      const FrameId carousel = self->Carousel();
      const int32_t index =
          carousel ? int32_t(FrameSendMessage(carousel, UI_CARD_MSG_GET_SELECTED, nullptr, nullptr))
                   : -1;
      // The index goes out twice, through the optional reply and as the result, where it is
      // sign-extended so that -1 survives the cast.
      if (reply) *static_cast<int32_t*>(reply) = index;
      *result = uintptr_t(intptr_t(index));
      break;
    }
    case UI_CH_SELECTOR_MSG_REMOVE:
      self->Remove(static_cast<const wchar*>(param));
      break;
    case UI_CH_SELECTOR_MSG_RENAME:
      self->Rename(static_cast<const UiChSelectorRenameMsg*>(param));
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

// Every failing step ends in region 7, so the result is below 27 and can index kRegionArt
// directly.
uint32_t UiChSelectorRegion(uint32_t summaryCount, const uint8_t* summary) {
  UiChSummary unpacked;
  // The record holds 64 summary bytes whatever count it claims.
  const unsigned count = summaryCount < kSummaryMax ? summaryCount : kSummaryMax;
  if (!unpacked.Unpack(count, summary, nullptr)) return kRegionDefault;
  // The id comes from the character's summary, so it is checked before it is used to look up a map
  // record.
  if (unpacked.mapId >= UI_CH_SUMMARY_MAP_LIMIT) return kRegionDefault;
  const uint8_t* record = ConstMissionGetClientData(unpacked.mapId);
  if (!record) return kRegionDefault;
  uint32_t region;
  // Copied by bytes because the record is a plain byte pointer with no promise of alignment.
  memcpy(&region, record + kMapRegionOffset, sizeof(region));
  return region < kRegions ? region : kRegionDefault;
}

// The look point is set first, since the eye is derived from it: the default gives an eye at about
// (0, 77.08, -32.27).
void UiChSelectorGetPortraitCamera(const float* look, UiChSelectorPortraitCamera* out) {
  out->look = look ? Vec3{look[0], look[1], look[2]} : kDefaultLook;
  out->eye = {out->look.x + kEyeOffset.x, out->look.y + kEyeOffset.y, out->look.z + kEyeOffset.z};
  out->up = kUp;
  // Half the frustum's width at the depth: 1000 * tan(0.105275) is about 105.67, so the square is
  // about 211.3 across.
  const float half = kDistance * std::tan(kFov / 2);
  out->frustum = {-half, -half, half, half};
  out->depth = kDistance;
}

// Looks up in two steps, region to art index to file: region 22 gives index 13, the file of region
// 13.
uint32_t UiChSelectorRegionArt(uint32_t region) {
  if (region >= kRegions) region = kRegionDefault;
  return kRegionArtFiles[kRegionArt[region]];
}

uintptr_t UiChSelectorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<UiChSelector>(hdr, param, reply);
}
