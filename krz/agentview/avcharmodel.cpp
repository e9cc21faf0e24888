// The character view's model and what hangs on it: the weapon stance and
// sound-class tables, the holster and form tables, and the link objects
// (models fixed to link points of the character's model: auras, props,
// arrows, bundles, holstered and replacement weapons). A link object whose
// particles still live fades: its emitters stop and a link-fade trigger
// removes it when the last particle has died. Interactive thread only.

#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"

namespace IAgentView {

namespace {

// The trigger type that removes a faded link object (value kind << 32 | key).
constexpr uint32_t kTriggerLinkFade = 21;
static_assert(sizeof(uintptr_t) >= 8, "the fade trigger packs kind and key in one value");

// Link points of the character model.
constexpr uint32_t kPointHand = 0x5F19EA9B;
constexpr uint32_t kPointMarker = 0x9A20;
constexpr uint32_t kPointDefault = 0x8EBF;
constexpr uint32_t kPointBack = 0x932B878;
constexpr uint32_t kPointOffHand = 0x2AE38F;

constexpr uint32_t kLinkDrawLayer = 2;
constexpr unsigned kClassWordAppearance = 3;
constexpr uint32_t kCreateOwnPlayer = 2;
constexpr unsigned kPrefFullResolution = 82;
constexpr unsigned kCostumeEntries = 5;
constexpr unsigned kCostumeModelEntry = 2;
constexpr uint32_t kDefaultDye = 43;
constexpr uint32_t kMarkerFile = 14930;
constexpr float kScaleMin = 0.05f, kScaleMax = 20.0f;
constexpr uint32_t kNoItemType = 46;
constexpr unsigned kEquipSlots = 9;

// The item client's data of an item it knows (asking it about an unknown
// one, a server value, would be fatal); null otherwise.
const ItemData* KnownItem(uint32_t item) {
  return item && ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
}

uint32_t ItemType(uint32_t item) {
  const ItemData* data = KnownItem(item);
  return data ? data->type : kNoItemType;
}
constexpr uint32_t kClassBundleSecond = 0x40;
constexpr uint32_t kClassBundleThird = 0x80;

TBlockPool<LinkObject> s_linkPool;

uintptr_t FadeValue(uint32_t kind, uint32_t key) { return uintptr_t(kind) << 32 | key; }

// Stops the object's emitters; the longest remaining particle life (0 for a
// value that is not a positive finite number).
float StopEmitters(LinkObject* object) {
  float longest = 0;
  for (HandleRec* model : object->models)
    if (model) {
      const float life = ModelStopParticles(model, 1);
      if (std::isfinite(life) && life > longest) longest = life;
    }
  return longest;
}

}  // namespace

// ------------------------------------------------------------------ tables

uint32_t AvCharLinkPointOfKind(uint32_t kind, unsigned which) {
  switch (kind) {
    case LINK_KIND_ARROW:
    case LINK_KIND_WEAPON_HAND:
      return kPointHand;
    case LINK_KIND_MARKER:
      return kPointMarker;
    case LINK_KIND_BUNDLE:
      return kPointDefault;
    case LINK_KIND_PROFESSION_PROP:
    case LINK_KIND_WEAPON_PAIR:
      return which == 0 ? kPointBack : kPointHand;
    case LINK_KIND_WEAPON_BACK:
      return kPointBack;
    case LINK_KIND_WEAPON_OFF:
      return kPointOffHand;
    default:
      return 0;
  }
}

uint32_t AvCharProjectileSoundClass(uint32_t subType) {
  switch (subType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
  }
}

AvCharStance AvCharStanceOf(uint32_t mainType, uint32_t subType, bool flagged, uint32_t offType) {
  AvCharStance out = {0, 0};
  switch (mainType) {
    case 2: out = {2, 2}; break;
    case 5: out = {4, 1}; break;
    case 6: out = {uint8_t(flagged ? 3 : 6), 0}; break;
    case 15: out = {3, 3}; break;
    case 22: out = {7, uint8_t(AvCharProjectileSoundClass(subType))}; break;
    case 26: out = {8, uint8_t(AvCharProjectileSoundClass(subType))}; break;
    case 27: out = {2, 7}; break;
    case 28:
    case 42: out = {5, 0}; break;
    case 32: out = {9, 4}; break;
    case 35: out = {10, 5}; break;
    case 36: out = {11, 6}; break;
    default: break;
  }
  // A shield turns the stance unless the main hand holds a bow or a staff.
  if (offType == 24 && mainType != 22 && mainType != 36) out.stance = 1;
  return out;
}

bool AvCharHolsterModel(uint32_t mainType, uint32_t* kind, uint32_t* fileId) {
  static constexpr struct {
    uint8_t type, kind;
    uint32_t file;
  } kRows[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627},
               {22, 9, 153630}, {26, 9, 153633}, {27, 9, 153636},
               {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}};
  for (const auto& row : kRows)
    if (row.type == mainType) {
      *kind = row.kind;
      *fileId = row.file;
      return true;
    }
  return false;
}

bool AvCharFormWeaponsOf(uint32_t f, uint32_t g, uint32_t mainType, AvCharFormWeapons* out) {
  switch (f) {
    case 1: *out = {369360, 0, 0, 11}; break;
    case 2: *out = {369359, LINK_KIND_WEAPON_OFF, 369356, 1}; break;
    case 3:
      if (mainType != 2 && mainType != 27) return false;
      *out = {14392, 0, 0, 1};
      break;
    case 4: *out = {14392, LINK_KIND_WEAPON_BACK, 158394, 9}; break;
    case 5: *out = {14392, 0, 0, 2}; break;
    default: return false;
  }
  if (g == 1) {
    out->offKind = LINK_KIND_WEAPON_BACK;
    out->offFile = 175885;
  } else if (g == 2 && mainType == 2) {
    out->offKind = LINK_KIND_WEAPON_BACK;
    out->offFile = 230701;
    out->stance = 9;
  }
  return true;
}

// ------------------------------------------------------------------ model

bool AvCharMarkerMap() {
  const uint32_t type = AvMapGetType();
  return type == 3 || type == 19;
}

void CCharView::BuildModel() {
  // 1. Link objects at once; the animation set and the composite.
  RemoveEveryLinkObject();
  if (!m_formComposite) SetAnimSet(nullptr);
  HandleCloseSafe(m_composite);
  // 2. The composite: a per-agent costume, a player's class appearance or
  // the class's monster.
  const bool own = (m_charState & CHAR_VIEW_OWN_PLAYER) != 0;
  const uint32_t creation = own ? kCreateOwnPlayer : 0;
  const unsigned resolution =
      own || AvMapGetKind() == AV_MAP_GAME || PrefGetFlag(kPrefFullResolution) ? 0 : 1;
  const float position[3] = {m_position.x, m_position.y, m_position.z};
  HandleRec* model = nullptr;
  float scale = 1;
  const uint32_t costume = m_agent ? CharCliAgentGetDialog(m_agent) : 0;
  if (costume) {
    m_composite = CompositeCreatePlayer(creation, resolution, costume, position, &model, &scale);
    for (unsigned i = 0; i < kCostumeEntries && m_composite; ++i) {
      const uint32_t entry = CharCliAgentGetDialogButton(m_agent, i);
      if (!entry) continue;
      if (i == kCostumeModelEntry && model && LinkCostumeModel(model, entry)) continue;
      const uint32_t dye = entry >> 16;
      CompositeSetItem(m_composite, entry & 0xFFFF, CharCliAgentGetDialogButtonLabel(m_agent, i),
                       dye ? dye : kDefaultDye);
    }
  } else if (IsPlayer()) {
    m_composite = CompositeCreatePlayer(creation, resolution, ClassData()[kClassWordAppearance],
                                        position, &model, &scale);
  } else {
    m_composite = CompositeCreateMonsterForAgent(m_agent, m_class, position, &model, &scale);
  }
  // 3. The model and its animation set, unless a form shows.
  if (!m_formComposite) {
    SetModel(model);
    TakeAnimSet();
  }
  HandleCloseSafe(model);
  // 4. The player marker; the controlled player's composite.
  if (IsPlayer() && AvCharMarkerMap())
    AttachLinkObject(LINK_KIND_MARKER, 0, kMarkerFile, 1, LINK_EVEN_IF_NOT_LOADED);
  if (own) CompositeSetControlledPlayer(m_composite);
  // 5. The scale comes from the agent's look word: one outside the model's
  // range is refused (logged once) and the view keeps scale 1.
  if (!(scale > kScaleMin && scale < kScaleMax)) {
    static bool s_logged = false;
    if (!s_logged) {
      s_logged = true;
      LogMsg(2, u"(AgentId=%u) model scale %g out of range", m_agent, double(scale));
    }
    scale = 1;
  }
  SetScale(scale, true);
}

// The costume's model entry: a model file linked at its own link id when it
// is already loaded.
bool CCharView::LinkCostumeModel(HandleRec* model, uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  if (!ModelPreload(path)) return false;
  static constexpr float kOrigin[3] = {0, 0, 0};
  HandleRec* item = ModelCreate(path, kOrigin, 0, nullptr);
  if (!item) return false;
  const bool linked = ModelLink(model, ModelGetLinkId(item), item, 0);
  HandleClose(item);
  return linked;
}

// ------------------------------------------------------------------ equipment

void CCharView::ShowItems(uint32_t mainItem, uint32_t offItem) {
  m_mainItem = uint16_t(mainItem);
  m_offItem = uint16_t(offItem);
  m_mainType = uint8_t(ItemType(mainItem));
  m_offType = uint8_t(ItemType(offItem));
  // The item client keeps no sub-type or flag yet: the "other" rows apply.
  const AvCharStance stance = AvCharStanceOf(m_mainType, 0, false, m_offType);
  m_weaponSoundClass = stance.soundClass;
  SetStance(stance.stance);
}

void CCharView::SetStance(uint32_t stance) {
  if (stance == m_stance) return;
  m_stance = uint8_t(stance);
  if (m_animation == 2 || m_animation == 3) PlayMovementOrIdle();
}

void CCharView::SetSlotItem(unsigned slot, uint32_t item) {
  if (m_composite) CompositeSetSlotItem(m_composite, slot, item, 0);
  if (slot <= 1 && m_formComposite) CompositeSetSlotItem(m_formComposite, slot, item, 0);
}

bool CCharView::CheckHand(uint32_t hand) {
  if (hand < kEquipSlots) return true;
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    LogMsg(2, u"(AgentId=%u) equipment slot %u out of range", m_agent, hand);
  }
  return false;
}

void CCharView::Equip(uint32_t hand, uint32_t item) {
  if (!CheckHand(hand)) return;
  if (!KnownItem(item)) {
    const wchar* name = AvCharGetName(m_agent);
    LogMsg(2, u"(AgentId=%d) equipped unreported item #%d (%s)", int(m_agent), int(item),
           name ? name : u"");
    return;
  }
  if (hand == 0) ShowItems(item, m_offItem);
  else if (hand == 1) ShowItems(m_mainItem, item);
  if (FormByte()) RefreshWeaponDisplay();
  else if (hand == 0 && m_dataVisible.TestStatus(CHAR_STATUS_HOLSTERED)) RefreshHolsterDisplay();
  else SetSlotItem(hand, item);
}

void CCharView::Unequip(uint32_t hand) {
  if (!CheckHand(hand)) return;
  if (hand == 0 && m_mainItem) ShowItems(0, m_offItem);
  else if (hand == 1 && m_offItem) ShowItems(m_mainItem, 0);
  if (FormByte()) {
    RefreshWeaponDisplay();
    SetSlotItem(hand, 0);
  } else if (hand == 0 && m_dataVisible.TestStatus(CHAR_STATUS_HOLSTERED)) {
    RefreshHolsterDisplay();
  } else {
    SetSlotItem(hand, 0);
  }
}

uint32_t CCharView::FormByte() const { return (m_dataVisible.status >> 16) & 0xFF; }

void CCharView::RemoveWeaponLinks() {
  for (uint32_t kind = LINK_KIND_WEAPON_PAIR; kind <= LINK_KIND_WEAPON_OFF; ++kind) {
    LinkObject* next = nullptr;
    for (LinkObject* o = m_attached.Head(); o; o = next) {
      next = m_attached.Next(o);
      if (o->kind == kind) RetireLinkObject(o, true);
    }
  }
}

void CCharView::RefreshWeaponDisplay() {
  RemoveWeaponLinks();
  const uint32_t f = FormByte();
  if (!m_mainItem && !m_offItem && f != 5) return;
  const uint32_t g = (m_dataVisible.status >> 24) & 0x7F;
  AvCharFormWeapons w{};
  if (m_mainType != 6 && f && AvCharFormWeaponsOf(f, g, m_mainType, &w)) {
    if (w.mainFile) {
      SetSlotItem(0, 0);
      AttachLinkObject(LINK_KIND_WEAPON_HAND, 0, w.mainFile, 1, LINK_EVEN_IF_NOT_LOADED);
    } else {
      SetSlotItem(0, m_mainItem);
    }
    if (w.offFile) {
      SetSlotItem(1, 0);
      AttachLinkObject(w.offKind, 0, w.offFile, 1, LINK_EVEN_IF_NOT_LOADED);
    } else {
      SetSlotItem(1, m_offItem);
    }
    SetStance(w.stance);
    return;
  }
  SetSlotItem(0, m_mainItem);
  SetSlotItem(1, m_offItem);
  ShowItems(m_mainItem, m_offItem);
}

void CCharView::RefreshHolsterDisplay() {
  if (FormByte()) return;
  RemoveWeaponLinks();
  if (!m_mainItem) return;
  uint32_t kind = 0, file = 0;
  if (m_mainType == 6 || !m_dataVisible.TestStatus(CHAR_STATUS_HOLSTERED) ||
      !AvCharHolsterModel(m_mainType, &kind, &file)) {
    SetSlotItem(0, m_mainItem);
    return;
  }
  SetSlotItem(0, 0);
  AttachLinkObject(kind, 0, file, 1, LINK_EVEN_IF_NOT_LOADED);
}

// ------------------------------------------------------------------ link objects

bool CCharView::AttachLinkObject(uint32_t kind, uint32_t key, uint32_t fileId, float scale,
                                 uint32_t flags) {
  if (IsDead() || !m_model || !fileId) return false;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  // Asking starts the download of a file not present yet.
  if (!ModelPreload(path) && !(flags & LINK_EVEN_IF_NOT_LOADED)) return false;
  if (flags & LINK_NO_DUPLICATE)
    for (LinkObject* o = m_attached.Head(); o; o = m_attached.Next(o))
      if (o->kind == kind && o->key == key && !o->fading) return false;
  const float linkScale = ModelGetSkeletonScale(m_model);
  if (std::isfinite(linkScale) && linkScale > 0 && linkScale != 1) scale = linkScale;
  const unsigned count =
      kind == LINK_KIND_PROFESSION_PROP || kind == LINK_KIND_WEAPON_PAIR ? 2 : 1;
  LinkObject* object = s_linkPool.New();
  object->kind = kind;
  object->key = key;
  static constexpr float kOrigin[3] = {0, 0, 0};
  for (unsigned i = 0; i < count; ++i) {
    HandleRec* model = ModelCreate(path, kOrigin, 0, nullptr);
    if (!model) continue;
    if (scale != 0 && scale != 1 && std::isfinite(scale)) ModelSetScale(model, scale);
    ModelSetDrawLayer(model, kLinkDrawLayer);
    uint32_t point = AvCharLinkPointOfKind(kind, i);
    if (!point) point = ModelGetLinkId(model);
    if (!point || !AvAnimHasLinkPoint(AnimSet(), point)) point = kPointDefault;
    if (!ModelLink(m_model, point, model, 0)) {
      HandleClose(model);
      continue;
    }
    object->models[i] = model;
    object->points[i] = point;
  }
  if (!object->models[0] && !object->models[1]) {
    s_linkPool.Delete(object);
    return false;
  }
  m_attached.InsertTail(object);
  return true;
}

namespace {

void FreeLinkObject(HandleRec* owner, LinkObject* object) {
  for (unsigned i = 0; i < 2; ++i)
    if (HandleRec* model = object->models[i]) {
      if (owner) ModelUnlink(owner, object->points[i], model);
      HandleClose(model);
      object->models[i] = nullptr;
    }
  object->link.Unlink();
  s_linkPool.Delete(object);
}

}  // namespace

void CCharView::RetireLinkObject(LinkObject* object, bool immediate) {
  const float life = StopEmitters(object);
  if (immediate || life == 0) {
    FreeLinkObject(m_model, object);
    return;
  }
  object->fading = 1;
  CreateTrigger(kTriggerLinkFade, life, FadeValue(object->kind, object->key));
}

void CCharView::RemoveLinkObjects(uint32_t kind, uint32_t key) {
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind == kind && o->key == key && !o->fading) RetireLinkObject(o, false);
  }
}

void CCharView::RemoveAllLinkObjectsBut(uint32_t kind, bool immediate) {
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind != kind) RetireLinkObject(o, immediate);
  }
}

void CCharView::RemoveEveryLinkObject() {
  while (LinkObject* o = m_attached.Head()) FreeLinkObject(m_model, o);
}

void CCharView::OnLinkFade(uintptr_t value) {
  const uint32_t kind = uint32_t(uint64_t(value) >> 32);
  const uint32_t key = uint32_t(value);
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind == kind && o->key == key && o->fading) FreeLinkObject(m_model, o);
  }
}

unsigned CCharView::CountLinkObjects(uint32_t kind, bool withFading) const {
  unsigned count = 0;
  for (const LinkObject* o = m_attached.Head(); o; o = m_attached.Next(o))
    count += o->kind == kind && (withFading || !o->fading);
  return count;
}

// ------------------------------------------------------------------ bundles

void CCharView::CarryBundle(uint32_t bundle) {
  uint32_t files[3];
  if (!AvCharBundleFiles(bundle, files)) return;
  const uint32_t classFlags = ClassFlags();
  const uint32_t file = (classFlags & kClassBundleSecond)  ? files[1]
                        : (classFlags & kClassBundleThird) ? files[2]
                                                           : files[0];
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind == LINK_KIND_BUNDLE && !o->fading && o->key != bundle) RetireLinkObject(o, false);
  }
  AttachLinkObject(LINK_KIND_BUNDLE, bundle, file, 1,
                   LINK_NO_DUPLICATE | LINK_EVEN_IF_NOT_LOADED);
  m_charState |= CHAR_VIEW_BUNDLE;
  AvRefreshFilterStates(this);
}

void CCharView::DropBundle() {
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind == LINK_KIND_BUNDLE && !o->fading) RetireLinkObject(o, false);
  }
  m_charState &= ~CHAR_VIEW_BUNDLE;
  AvRefreshFilterStates(this);
}

void AvCharModelShutdown() { s_linkPool.Destroy(); }

}  // namespace IAgentView
