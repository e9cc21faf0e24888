// The character view's model and what hangs on it: the weapon stance and
// sound-class tables, the holster and form tables, and the link objects
// (models fixed to link points of the character's model: auras, props,
// arrows, bundles, holstered and replacement weapons). A link object whose
// particles still live fades: its emitters stop and a link-fade trigger
// removes it when the last particle has died. Interactive thread only.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/agent/agent.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapapi.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avproj.h"
#include "krz/agentview/avsound.h"
#include "krz/agentview/avstreak.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"

namespace IAgentView {

namespace {

// The trigger type that removes a faded link object (value kind << 32 | key).
constexpr uint32_t kTriggerLinkFade = 21;
// FadeValue keeps the kind in the upper 32 bits, so a narrower value would lose it and OnLinkFade
// could not tell the kinds apart.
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
// The type of an empty hand or of an item the client does not know. AvCharStanceOf,
// AvCharHolsterModel and AvCharFormWeaponsOf have no row for it, so it falls to their default
// results.
constexpr uint32_t kNoItemType = 46;
// Valid slots are 0 to 8. CheckHand enforces this before a hand reaches the composite, and
// AppearanceChange and CreatePortraitCopy size their slot loops by it.
constexpr unsigned kEquipSlots = 9;

// The item client's data of an item it knows (asking it about an unknown
// one, a server value, would be fatal); null otherwise.
const ItemData* KnownItem(uint32_t item) {
  // Item 0, the empty hand, gives null before the item client is asked anything.
  return item && ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
}

uint32_t ItemType(uint32_t item) {
  const ItemData* data = KnownItem(item);
  return data ? data->type : kNoItemType;
}
constexpr uint32_t kClassBundleSecond = 0x40;
constexpr uint32_t kClassBundleThird = 0x80;

// AttachLinkObject takes its records here and FreeLinkObject returns them. In between, a record
// sits in the m_attached list of one view.
TBlockPool<LinkObject> s_linkPool;

// Packs what OnLinkFade unpacks: kind 5 with key 9 becomes 0x500000009. The kind is widened before
// the shift, since shifting a 32-bit value by 32 is undefined.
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
  // The index matters only for the two kinds that hang a pair of models, where model 0 goes to the
  // back and model 1 to the hand. A result of 0 means the kind has no fixed point, and
  // AttachLinkObject then asks the model file for its own link id.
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

// Picks the stance and the weapon sound class from the types in both hands. Main type 22 with
// sub-type 5 gives stance 7 and sound class 13. Main type 2 gives {2, 2}, and an off-hand type of
// 24 then changes the stance to 1 but leaves sound class 2. An unlisted main type gives {0, 0}
// before that off-hand step.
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

// Looks up how a holstered main weapon is shown. The kinds in the rows are plain numbers that
// RefreshHolsterDisplay hands to AttachLinkObject, so they must stay in step with the LINK_KIND
// values. Type 32, for example, gives kind 7 and file 164529. On false the outputs are left
// untouched.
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

// Chooses replacement weapons in two steps: f sets the base row, then g may override its off-hand
// part. With f = 2 and g = 1 the main file stays 369359 and the stance stays 1, but the off-hand
// file 369356 gives way to 175885 on the back. False means the character's own items are to be
// shown.
bool AvCharFormWeaponsOf(uint32_t f, uint32_t g, uint32_t mainType, AvCharFormWeapons* out) {
  switch (f) {
    case 1: *out = {369360, 0, 0, 11}; break;
    case 2: *out = {369359, LINK_KIND_WEAPON_OFF, 369356, 1}; break;
    case 3:
      // This form replaces weapons only for main types 2 and 27. For others nothing is written,
      // and RefreshWeaponDisplay falls through to the real items.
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
    // Unlike g = 1, this override applies to main type 2 alone and changes the stance as well,
    // whatever stance f had chosen.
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

// Rebuilds the composite from the agent's data, and the model with it unless a form is showing.
// Link objects go first because FreeLinkObject unlinks them from m_model, which must still be the
// model they hang on. The new composite does not take over the old one's slot items; a caller that
// wants to keep them saves them first, as AppearanceChange does.
void CCharView::BuildModel() {
  // 1. Link objects at once; the animation set and the composite.
  RemoveEveryLinkObject();
  // While a form shows, the visible model and animation set belong to the form, so only the hidden
  // base composite is replaced.
  if (!m_formComposite) SetAnimSet(nullptr);
  HandleCloseSafe(m_composite);
  // 2. The composite: a per-agent costume, a player's class appearance or
  // the class's monster.
  const bool own = (m_charState & CHAR_VIEW_OWN_PLAYER) != 0;
  const uint32_t creation = own ? kCreateOwnPlayer : 0;
  // Resolution 0 is used for the own player, on a game map, or when the preference is set; other
  // cases pass 1.
  const unsigned resolution =
      own || AvMapGetKind() == AV_MAP_GAME || PrefGetFlag(kPrefFullResolution) ? 0 : 1;
  const float position[3] = {m_position.x, m_position.y, m_position.z};
  HandleRec* model = nullptr;
  float scale = 1;
  const uint32_t costume = m_agent ? CharCliAgentGetDialog(m_agent) : 0;
  if (costume) {
    m_composite = CompositeCreatePlayer(creation, resolution, costume, position, &model, &scale);
    // An entry packs an item in its low 16 bits and a dye in its high 16 bits: 0x00050123 is item
    // 0x123 with dye 5. A dye of 0 is replaced by kDefaultDye.
    for (unsigned i = 0; i < kCostumeEntries && m_composite; ++i) {
      const uint32_t entry = CharCliAgentGetDialogButton(m_agent, i);
      if (!entry) continue;
      // This entry is first tried whole, as a model file id. If LinkCostumeModel cannot link it,
      // for instance because the file is not loaded, the same number goes on to be split into item
      // and dye below.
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
  // Closed on both paths: SetModel was skipped if a form shows, yet the reference returned by the
  // composite call still has to be given up.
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
  // A file that is not loaded is not waited for. The caller gets false and handles the entry as an
  // item instead.
  if (!ModelPreload(path)) return false;
  static constexpr float kOrigin[3] = {0, 0, 0};
  HandleRec* item = ModelCreate(path, kOrigin, 0, nullptr);
  if (!item) return false;
  const bool linked = ModelLink(model, ModelGetLinkId(item), item, 0);
  // The local reference is closed whether or not the link succeeded; a linked model lives on
  // through the character's model.
  HandleClose(item);
  return linked;
}

// ------------------------------------------------------------------ equipment

void CCharView::ShowItems(uint32_t mainItem, uint32_t offItem) {
  // Records both hands, then derives types, sound class and stance from them. It touches no
  // composite slot and no link object, so Equip and Unequip update the display separately, after
  // this call, because the refresh methods read the fields set here.
  m_mainItem = uint16_t(mainItem);
  m_offItem = uint16_t(offItem);
  m_mainType = uint8_t(ItemType(mainItem));
  m_offType = uint8_t(ItemType(offItem));
  // The sub-type is the main-hand item's damage type (the item client keeps
  // no other); no item flag is known to pick stance 3 for type 6.
  const AvCharStance stance =
      AvCharStanceOf(m_mainType, KnownItem(mainItem) ? ItemCliGetSubType(mainItem) : 0, false,
                     m_offType);
  m_weaponSoundClass = stance.soundClass;
  SetStance(stance.stance);
}

void CCharView::SetStance(uint32_t stance) {
  // An unchanged stance returns early, so repeated refreshes do not restart the running animation.
  if (stance == m_stance) return;
  m_stance = uint8_t(stance);
  // Only animations 2 and 3 are started again, to pick up the new stance at once. Others run on,
  // and the stance counts for the next animation chosen.
  if (m_animation == 2 || m_animation == 3) PlayMovementOrIdle();
}

// The base composite takes every slot, even while a form hides it, so it is up to date when
// LeaveForm shows it again. The form's composite takes only the two hand slots.
void CCharView::SetSlotItem(unsigned slot, uint32_t item) {
  if (m_composite) CompositeSetSlotItem(m_composite, slot, item, 0);
  if (slot <= 1 && m_formComposite) CompositeSetSlotItem(m_formComposite, slot, item, 0);
}

bool CCharView::CheckHand(uint32_t hand) {
  // The hand is unsigned, so one comparison covers both ends. The log flag is shared by all views,
  // which means only the first bad slot of the whole run is reported.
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
  // An unknown item leaves the view exactly as it was: neither the hand fields nor the slots
  // change.
  if (!KnownItem(item)) {
    const wchar* name = AvCharGetName(m_agent);
    LogMsg(2, u"(AgentId=%d) equipped unreported item #%d (%s)", int(m_agent), int(item),
           name ? name : u"");
    return;
  }
  if (hand == 0) ShowItems(item, m_offItem);
  else if (hand == 1) ShowItems(m_mainItem, item);
  // Three cases in order of precedence. A form decides both hands itself, a holstered main weapon
  // may be drawn as a link object instead of in its slot, and everything else goes straight into
  // the slot. An off-hand item is therefore put in its slot even while the main weapon is
  // holstered.
  if (FormByte()) RefreshWeaponDisplay();
  else if (hand == 0 && m_dataVisible.TestStatus(CHAR_STATUS_HOLSTERED)) RefreshHolsterDisplay();
  else SetSlotItem(hand, item);
}

void CCharView::Unequip(uint32_t hand) {
  if (!CheckHand(hand)) return;
  if (hand == 0 && m_mainItem) ShowItems(0, m_offItem);
  else if (hand == 1 && m_offItem) ShowItems(m_mainItem, 0);
  // With a form, RefreshWeaponDisplay returns without touching the slots once both hands are
  // empty, unless the form is 5. The explicit clear afterwards is what empties the slot in that
  // case.
  if (FormByte()) {
    RefreshWeaponDisplay();
    SetSlotItem(hand, 0);
  } else if (hand == 0 && m_dataVisible.TestStatus(CHAR_STATUS_HOLSTERED)) {
    RefreshHolsterDisplay();
  } else {
    SetSlotItem(hand, 0);
  }
}

// Bits 16 to 23 of the visible status. A status of 0x01020000 gives form 2; RefreshWeaponDisplay
// reads the g value, here 1, from the seven bits above.
uint32_t CCharView::FormByte() const { return (m_dataVisible.status >> 16) & 0xFF; }

void CCharView::RemoveWeaponLinks() {
  // Relies on the weapon kinds being numbered without a gap from LINK_KIND_WEAPON_PAIR to
  // LINK_KIND_WEAPON_OFF. A weapon kind numbered outside this range would survive the refresh and
  // show beside its replacement.
  for (uint32_t kind = LINK_KIND_WEAPON_PAIR; kind <= LINK_KIND_WEAPON_OFF; ++kind) {
    LinkObject* next = nullptr;
    for (LinkObject* o = m_attached.Head(); o; o = next) {
      next = m_attached.Next(o);
      // Removed at once rather than faded, because the callers attach the replacement in the same
      // step.
      if (o->kind == kind) RetireLinkObject(o, true);
    }
  }
}

// Brings hands, weapon links and stance in line with the form bits of the status. It starts by
// removing the old weapon links, so it can be called repeatedly without stacking models.
void CCharView::RefreshWeaponDisplay() {
  RemoveWeaponLinks();
  const uint32_t f = FormByte();
  // Form 5 shows its own weapon even with both hands empty. For any other value there is nothing
  // to draw, and the slots are left as they are.
  if (!m_mainItem && !m_offItem && f != 5) return;
  const uint32_t g = (m_dataVisible.status >> 24) & 0x7F;
  AvCharFormWeapons w{};
  if (m_mainType != 6 && f && AvCharFormWeaponsOf(f, g, m_mainType, &w)) {
    if (w.mainFile) {
      // The slot is emptied before the replacement is attached; otherwise the real weapon and the
      // replacement would both be drawn.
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
    // Only the stance follows the form. The weapon sound class stays as ShowItems last set it from
    // the real item.
    SetStance(w.stance);
    return;
  }
  // No form weapon applies, so the real items return to their slots, and ShowItems works out the
  // stance again in case a form had changed it.
  SetSlotItem(0, m_mainItem);
  SetSlotItem(1, m_offItem);
  ShowItems(m_mainItem, m_offItem);
}

void CCharView::RefreshHolsterDisplay() {
  // With a form the weapon links belong to RefreshWeaponDisplay. Going further would remove the
  // replacements it has just attached, since EnterForm and LeaveForm call both methods in that
  // order.
  if (FormByte()) return;
  RemoveWeaponLinks();
  if (!m_mainItem) return;
  uint32_t kind = 0, file = 0;
  // Weapons that are drawn, and types without a holster row, stay in the hand slot. The other
  // weapons leave the slot and hang on the body as a link object.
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
  // Returns true only if at least one model was linked. A dead character, a view without a model
  // and file 0 are turned away before any file is asked for.
  if (IsDead() || !m_model || !fileId) return false;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  // Asking starts the download of a file not present yet.
  if (!ModelPreload(path) && !(flags & LINK_EVEN_IF_NOT_LOADED)) return false;
  // Fading objects do not count as duplicates, so a new one can be attached while the particles of
  // its predecessor are still dying.
  if (flags & LINK_NO_DUPLICATE)
    for (LinkObject* o = m_attached.Head(); o; o = m_attached.Next(o))
      if (o->kind == kind && o->key == key && !o->fading) return false;
  // The character's skeleton scale, when usable and not 1, replaces the scale passed in and is not
  // multiplied with it: a passed 1 on a skeleton of 1.25 gives 1.25.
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
    // The point is found in three steps: the fixed point of the kind, then the link id of the
    // model file, then kPointDefault if neither gives a point that the current animation set has.
    uint32_t point = AvCharLinkPointOfKind(kind, i);
    if (!point) point = ModelGetLinkId(model);
    if (!point || !AvAnimHasLinkPoint(AnimSet(), point)) point = kPointDefault;
    if (!ModelLink(m_model, point, model, 0)) {
      HandleClose(model);
      continue;
    }
    // The object now owns this reference, and FreeLinkObject closes it. The point is stored too,
    // because a fallback may have been used and the unlink needs the real one.
    object->models[i] = model;
    object->points[i] = point;
  }
  // Half a pair is accepted; only when no model could be linked does the record go back to the
  // pool. It has not entered the list yet, so there is nothing to unlink.
  if (!object->models[0] && !object->models[1]) {
    s_linkPool.Delete(object);
    return false;
  }
  m_attached.InsertTail(object);
  return true;
}

namespace {

// Ends a link object: each model is unlinked from its owner, then closed, and the record leaves
// its list and returns to the pool. The object must not be used afterwards, which is why loops
// that call this read the next element first.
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

// The emitters are stopped in either mode. If particles remain and the removal is not immediate,
// the object stays linked and listed with its fading mark until the trigger fires after the
// longest remaining life.
void CCharView::RetireLinkObject(LinkObject* object, bool immediate) {
  const float life = StopEmitters(object);
  if (immediate || life == 0) {
    FreeLinkObject(m_model, object);
    return;
  }
  object->fading = 1;
  // The trigger carries kind and key, not a pointer. If the object is freed earlier, for example
  // by RemoveEveryLinkObject, OnLinkFade simply finds no match for it.
  CreateTrigger(kTriggerLinkFade, life, FadeValue(object->kind, object->key));
}

// Objects already fading are passed over, so they get no second trigger.
void CCharView::RemoveLinkObjects(uint32_t kind, uint32_t key) {
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind == kind && o->key == key && !o->fading) RetireLinkObject(o, false);
  }
}

// Unlike RemoveLinkObjects this does not pass over fading objects, so an immediate call also cuts
// short the fades in progress.
void CCharView::RemoveAllLinkObjectsBut(uint32_t kind, bool immediate) {
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    if (o->kind != kind) RetireLinkObject(o, immediate);
  }
}

// Frees everything without fading. Each pass removes the head, which is what ends the loop. Call
// it before SetModel, while m_model is still the model the objects were linked to.
void CCharView::RemoveEveryLinkObject() {
  while (LinkObject* o = m_attached.Head()) FreeLinkObject(m_model, o);
}

// Frees every fading object of the kind and key, as the value names no single one. The fading test
// protects a fresh object with the same pair that was attached while the old one was dying.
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
  // The class flags choose which variant of the bundle is carried. If both flags are set, the
  // second file wins.
  const uint32_t file = (classFlags & kClassBundleSecond)  ? files[1]
                        : (classFlags & kClassBundleThird) ? files[2]
                                                           : files[0];
  LinkObject* next = nullptr;
  for (LinkObject* o = m_attached.Head(); o; o = next) {
    next = m_attached.Next(o);
    // Other bundles fade out, while one with the same key stays. LINK_NO_DUPLICATE below then
    // keeps a repeated call from adding a second copy.
    if (o->kind == LINK_KIND_BUNDLE && !o->fading && o->key != bundle) RetireLinkObject(o, false);
  }
  AttachLinkObject(LINK_KIND_BUNDLE, bundle, file, 1,
                   LINK_NO_DUPLICATE | LINK_EVEN_IF_NOT_LOADED);
  // Set whatever AttachLinkObject returned: the state says a bundle is carried, not that its model
  // is visible. The filter states are refreshed after the change so that they see the new bit.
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

// ------------------------------------------------------------------ appearance and forms

namespace {

// A composite scale outside the model's range (the agent's look word, a
// server value) is refused, logged once, and the view keeps scale 1.
float CheckedScale(uint32_t agent, float scale) {
  // NaN fails both comparisons and so ends in the refusal below.
  if (scale > kScaleMin && scale < kScaleMax) return scale;
  static bool s_logged = false;
  if (!s_logged) {
    s_logged = true;
    LogMsg(2, u"(AgentId=%u) model scale %g out of range", agent, double(scale));
  }
  return 1;
}

constexpr uint32_t kAnimAppearance = 6;
constexpr uint32_t kAnimEnterForm = 15;
constexpr uint32_t kModelEffectHitFlash = 8;

}  // namespace

void CCharView::AppearanceChange() {
  // The slots must be read before BuildModel, which closes the composite they are stored in.
  // Without a composite they stay 0.
  uint32_t slots[kEquipSlots] = {};
  for (unsigned i = 0; i < kEquipSlots && m_composite; ++i)
    slots[i] = CompositeGetSlotItemId(m_composite, i);
  BuildModel();
  // Goes through SetSlotItem, so a form's composite gets its two hand slots again as well.
  for (unsigned i = 0; i < kEquipSlots; ++i) SetSlotItem(i, slots[i]);
  ApplyTeamColorAndCape();
  PlayAnimation(kAnimAppearance);
}

// Swaps the visible model for that of the form and keeps m_composite for the way back. The order
// matters: link objects and the hit flash must come off the old model before SetModel replaces it,
// and the animation set can only be fetched from the new one.
void CCharView::EnterForm(uint32_t form) {
  m_formParam = form;
  RemoveEveryLinkObject();
  AvAnimSetRelease(m_formAnimSet);
  m_formAnimSet = nullptr;
  HandleCloseSafe(m_formComposite);
  m_formComposite = nullptr;
  if (m_charState & CHAR_VIEW_HIT_FLASH) {
    m_charState &= ~CHAR_VIEW_HIT_FLASH;
    AvCharModelEffect(m_model, kModelEffectHitFlash, false);
  }
  const float position[3] = {m_position.x, m_position.y, m_position.z};
  HandleRec* model = nullptr;
  float scale = 1;
  m_formComposite = CompositeCreateMonsterForAgent(m_agent, form, position, &model, &scale);
  SetModel(model);
  HandleCloseSafe(model);
  m_formAnimSet = AvAnimSetGet(m_model, (ClassFlags() & CHAR_CLASS_FIDGETS) != 0);
  SetScale(CheckedScale(m_agent, scale), true);
  if (m_formComposite) {
    // A new composite knows nothing of the hands, so the current items are put in directly. The
    // refreshes at the end may still replace them with form weapons.
    CompositeSetSlotItem(m_formComposite, 0, m_mainItem, 0);
    CompositeSetSlotItem(m_formComposite, 1, m_offItem, 0);
  }
  uint32_t id;
  int32_t index;
  // AvAnimChoose is asked only whether the set has an entry animation for this stance; the id and
  // index it returns are not used.
  if (AvAnimChoose(AnimSet(), m_stance, kAnimEnterForm, &id, &index)) PlayAnimation(kAnimEnterForm);
  else PlayIdle();
  RefreshWeaponDisplay();
  RefreshHolsterDisplay();
}

// The reverse of EnterForm. The base composite was kept up to date by SetSlotItem during the form,
// so its model can be shown again without a rebuild.
void CCharView::LeaveForm() {
  RemoveEveryLinkObject();
  AvAnimSetRelease(m_formAnimSet);
  m_formAnimSet = nullptr;
  HandleCloseSafe(m_formComposite);
  m_formComposite = nullptr;
  if (m_composite) {
    HandleRec* model = CompositeGetModel(m_composite);
    SetModel(model);
    HandleCloseSafe(model);
  }
  // RemoveEveryLinkObject took the player marker as well, so it has to be attached again, now to
  // the restored model.
  if (IsPlayer() && AvCharMarkerMap())
    AttachLinkObject(LINK_KIND_MARKER, 0, kMarkerFile, 1, LINK_EVEN_IF_NOT_LOADED);
  if (m_model) SetScale(CheckedScale(m_agent, ModelGetScale(m_model)), false);
  m_formParam = 0;
  PlayIdle();
  // Weapon display first, holster second: once the form bits are clear, the first call puts the
  // main weapon back in the hand and the second moves it to its holster if the status says so.
  RefreshWeaponDisplay();
  RefreshHolsterDisplay();
}

// Builds a separate composite and model at the origin, so the portrait can be posed without
// touching the view's own. A form takes precedence over the player's look. The caller receives
// both handles, and the result tells whether there is a model.
bool CCharView::CreatePortraitCopy(HandleRec** model, HandleRec** composite) {
  static constexpr uint32_t kPortraitSequence = 0x8985FC38;
  static constexpr float kOrigin[3] = {0, 0, 0};
  *model = nullptr;
  *composite = nullptr;
  float scale = 1;
  if (m_formComposite) {
    *composite = CompositeCreateMonsterForAgent(m_agent, m_formParam, kOrigin, model, &scale);
  } else if (IsPlayer()) {
    *composite = CompositeCreatePlayer(0, 0, ClassData()[kClassWordAppearance], kOrigin, model,
                                       &scale);
    // Only the player branch copies the worn items, slot by slot from the base composite; the
    // monster branches leave the slots as created.
    for (unsigned i = 0; i < kEquipSlots && *composite && m_composite; ++i)
      CompositeSetSlotItem(*composite, i, CompositeGetSlotItemId(m_composite, i), 0);
  } else {
    *composite = CompositeCreateMonsterForAgent(m_agent, m_class, kOrigin, model, &scale);
  }
  if (*model) ModelPlaySequence(*model, kPortraitSequence, 0);
  return *model != nullptr;
}

// ------------------------------------------------------------------ water

void CCharView::UpdateWater() {
  // The map's water level: z grows downwards, so the character is in water
  // below it and deep 24 further down.
  const WorldMap* map = MapGetCurrent();
  if (!m_agent || !map || !map->water) return;
  const float w = MapGetWaterHeight();
  // With the water level at 100, a z of 110 is in water but not deep, and a z of 130 is deep
  // because it lies past 124.
  const bool in = m_position.z > w;
  const bool deep = m_position.z > w + 24;
  const bool was = (m_charState & CHAR_VIEW_IN_WATER) != 0;
  SetCharState(CHAR_VIEW_IN_WATER, in);
  SetCharState(CHAR_VIEW_DEEP_WATER, deep);
  // Both state bits are updated on each call, but the effects below run only when the surface is
  // crossed.
  if (in == was) return;
  if (!in) {
    GhostDestroyAfter(GhostFindWaterEffect(m_agent), 0);
    return;
  }
  // Entry splash and ripples are made only for the focus agent; other characters just change
  // state.
  if (m_agent != AvGetFocusAgent()) return;
  static constexpr uint32_t kEntryFiles[3] = {43043, 74047, 0};
  static constexpr uint32_t kRippleFiles[3] = {42631, 74046, 143790};
  const uint32_t type = MapGetWaterKind();
  if (type < 1 || type > 3) return;
  if (kEntryFiles[type - 1]) AvCharShowFile(this, kEntryFiles[type - 1], 0, 0, 0);
  static constexpr uint32_t kWaterMoving = 0x58EF8DB8, kWaterStill = 0xC45A93E0;
  // The ripple has an endless life, so it lasts until the character leaves the water, when the
  // branch above finds it through its water flag and ends it.
  PendingGhost* ripple =
      AvCharPendingGhostCreate(this, kRippleFiles[type - 1],
                               (m_animState & CHAR_ANIM_MOVING) ? kWaterMoving : kWaterStill,
                               INFINITY, 0);
  ripple->ghostFlags = GHOST_FLAG_WATER_EFFECT;
  ripple->modelFlags = 10;
  ripple->otherAgent = m_agent;
  AvCharPendingGhostRelease(ripple);
}

// ------------------------------------------------------------------ pending ghosts

namespace {

constexpr uint32_t kGeomFlagBeam = 0x200;
constexpr uint32_t kModelFlagFollow = 0x10;
constexpr uint32_t kModelFlagFace = 0x20;
constexpr uint32_t kLinkPair = 0x1D0CF4FE;
constexpr uint32_t kLinkModeGhost = 3;
constexpr float kGhostScaleUnit = 1.0f / 14;

TBlockPool<PendingGhost> s_pendingPool;
LIST_DECLARE(PendingGhost, link) s_pending;

// The ghost (or link) of a record whose file is loaded.
void MakeGhost(PendingGhost* p) {
  ASSERTMSG(p->fileName[0], "pending.filename");
  CCharView* owner = p->owner;
  const float at[3] = {p->position.x, p->position.y, p->position.z};
  // A record becomes either a ghost, which stands free or on the agent, or a model linked to the
  // character. The local model reference is closed at the end on every path that created one.
  const uint32_t modelFlags = p->modelFlags | ((p->ghostFlags & GHOST_FLAG_SOUND_MODEL) ? 0xA : 0x2);
  HandleRec* model = ModelCreate(p->fileName, at, modelFlags, nullptr);
  if (!model) return;
  ModelSetDrawLayer(model, kLinkDrawLayer);
  const uint32_t linkId = ModelGetLinkId(model);
  const uint32_t geom = ModelGetGeomFlags(model);
  // Linking needs the attach mode, a link id in the file and a model that is not a beam. If one of
  // these is missing, a ghost is made instead, even when attaching was asked for.
  if (!(p->mode & PENDING_GHOST_ATTACH) || !linkId || (geom & kGeomFlagBeam)) {
    const uint32_t flags = p->ghostFlags | GHOST_FLAG_NO_PRELOAD;
    Ghost* ghost = nullptr;
    if (p->mode & PENDING_GHOST_FREE) {
      ghost = GhostCreateFromModel(model, p->sequenceKey, p->life, p->position, flags);
    } else {
      ghost = GhostCreateOnAgent(model, p->sequenceKey, p->life, owner->m_agent, flags);
      const uint32_t skeleton = ModelGetSkeletonClassFlags(model);
      // Following can be asked for by the record, by the model's skeleton, by the water flag or by
      // a beam; one of them is enough.
      if ((p->mode & PENDING_GHOST_FOLLOW) || (skeleton & kModelFlagFollow) ||
          (p->ghostFlags & GHOST_FLAG_WATER_EFFECT) || (geom & kGeomFlagBeam))
        GhostSetFollowAgent(ghost, owner->m_agent);
      // The other agent is checked again here because the record may have waited for its file for
      // some time, and the agent may be gone by now.
      if (p->otherAgent && AgentIsValid(p->otherAgent)) {
        if (geom & kGeomFlagBeam) GhostSetBeamTarget(ghost, p->otherAgent);
        else if (skeleton & kModelFlagFace) GhostSetFaceAgent(ghost, p->otherAgent);
      }
    }
    ASSERTMSG(ghost, "ghost");
    if (p->teamColor) GhostSetTeamColor(ghost, p->teamColor);
    // Scales the ghost by the character's radius, with 14 as the unit: a radius of 28 doubles it.
    if (p->mode & PENDING_GHOST_SCALE) GhostSetScale(ghost, owner->Radius() * kGhostScaleUnit);
  } else if (owner->m_model) {
    // This link id stands for a pair. A second copy of the model goes to the hand and the first to
    // the back; if the second cannot be created, the first is still linked.
    if (linkId == kLinkPair) {
      static constexpr float kOrigin[3] = {0, 0, 0};
      if (HandleRec* second = ModelCreate(p->fileName, kOrigin, p->modelFlags, nullptr)) {
        ModelSetDrawLayer(second, kLinkDrawLayer);
        ModelLink(owner->m_model, kPointHand, second, kLinkModeGhost);
        HandleClose(second);
      }
      ModelLink(owner->m_model, kPointBack, model, kLinkModeGhost);
    } else {
      ModelLink(owner->m_model, linkId, model, kLinkModeGhost);
    }
  }
  HandleClose(model);
}

// True when the record's file can be made now.
bool FileReady(const PendingGhost* p) { return !p->fileId || ModelPreload(p->fileName) != 0; }

}  // namespace

// Starts a record that is not in the waiting list yet. The caller fills in the remaining fields
// and must pass it to AvCharPendingGhostRelease, which either uses it up or queues it.
PendingGhost* AvCharPendingGhostCreate(CCharView* owner, uint32_t fileId, uint32_t sequenceKey,
                                       float life, uint32_t mode) {
  PendingGhost* p = s_pendingPool.New();
  p->owner = owner;
  p->life = life;
  FileIdToPath(fileId, p->fileName);
  p->sequenceKey = sequenceKey;
  p->mode = mode;
  return p;
}

// Takes the record over: it is made and deleted at once, or queued for GhostsUpdatePending. The
// caller must not touch it afterwards. The file id is set here from the path, so a queued record
// has an id other than 0, as FileReady never holds back an id of 0.
void AvCharPendingGhostRelease(PendingGhost* p) {
  p->fileId = FileIdFromPath(p->fileName);
  if (!FileReady(p)) {
    s_pending.InsertTail(p);
    return;
  }
  MakeGhost(p);
  s_pendingPool.Delete(p);
}

// Must run before a view goes away, since waiting records hold a plain pointer to it. Records that
// only aim at its agent are dropped too. The test of m_agent keeps a view without an agent from
// matching all records whose otherAgent is 0.
void AvCharPendingGhostsDrop(CCharView* view) {
  PendingGhost* next = nullptr;
  for (PendingGhost* p = s_pending.Head(); p; p = next) {
    next = s_pending.Next(p);
    if (p->owner == view || (view->m_agent && p->otherAgent == view->m_agent)) {
      p->link.Unlink();
      s_pendingPool.Delete(p);
    }
  }
}

unsigned AvCharPendingGhostCount() { return s_pending.Count(); }

void AvCharShowFile(CCharView* view, uint32_t fileId, uint32_t mode, uint32_t ghostFlags,
                    uint32_t otherAgent) {
  if (!fileId || !view->m_agent) return;
  PendingGhost* p = AvCharPendingGhostCreate(view, fileId, 0, 0, mode);
  p->ghostFlags = ghostFlags;
  if (view->m_agent == AvGetFocusAgent()) p->modelFlags = 8;
  p->otherAgent = otherAgent;
  AvCharPendingGhostRelease(p);
}

void AvCharShowModelFile(CCharView* view, uint32_t fileId) {
  AvCharShowFile(view, fileId, PENDING_GHOST_ATTACH, 0, 0);
}

void AvCharShowEffect(CCharView* view, uint32_t effect) {
  AvCharShowFile(view, AvCharEffectModelFile(effect), PENDING_GHOST_ATTACH, 0, 0);
}

void AvCharSkillPreload(uint32_t skill) {
  if (skill >= CONST_SKILLS) return;
  const uint8_t* record = ConstSkillGetData(skill);
  // The shown effect and the four effect references after it.
  for (unsigned i = 0; i < 5; ++i) {
    uint32_t effect;
    // Copied byte by byte since the record is a byte array with no promised alignment; i = 2 reads
    // the four bytes at offset 8 from the start of the effects.
    memcpy(&effect, record + CONST_SKILL_EFFECTS_BYTE + 4 * i, sizeof(effect));
    const uint32_t file = AvCharEffectModelFile(effect);
    if (!file) continue;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(file, path);
    // The result is not needed, because the request alone starts the download.
    ModelPreload(path);
  }
}

}  // namespace IAgentView

// The manager's step: waiting records whose file has arrived are made.
void GhostsUpdatePending() {
  using namespace IAgentView;
  PendingGhost* next = nullptr;
  for (PendingGhost* p = s_pending.Head(); p; p = next) {
    next = s_pending.Next(p);
    ASSERTMSG(p->fileId, "curr->fileId");
    if (!FileReady(p)) continue;
    // The record leaves the list before it is made and deleted, so the list never holds a freed
    // one. The next element was read beforehand for the same reason.
    p->link.Unlink();
    MakeGhost(p);
    s_pendingPool.Delete(p);
  }
}

namespace IAgentView {

// ------------------------------------------------------------------ sparks and streaks

void AvCharSpark(CCharView* view, uint32_t other, uint32_t kind) {
  static constexpr uint32_t kSparkFiles[3] = {9172, 284021, 80843};
  CCharView* b = other ? AvCharFind(other) : nullptr;
  if (!b || kind > 2 || !view->m_agent) return;
  float dx = b->Position().x - view->Position().x;
  float dy = b->Position().y - view->Position().y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Two characters on the same spot, or a position that is not finite, give no direction. The x
  // axis is used then, which avoids a division by zero.
  if (length > 0 && std::isfinite(length)) {
    dx /= length;
    dy /= length;
  } else {
    dx = 1;
    dy = 0;
  }
  const Vec3& a = view->Position();
  PendingGhost* p = AvCharPendingGhostCreate(view, kSparkFiles[kind], 0, 0, PENDING_GHOST_FREE);
  const float reach = view->Radius() / 2;
  // Puts the spark half a radius towards the other character and 45% of the height up, as z grows
  // downwards. With an offset of (3, 4), radius 40 and height 100, the direction is (0.6, 0.8) and
  // the spark lies at x + 12, y + 16, z - 45.
  p->position = {a.x + dx * reach, a.y + dy * reach, a.z - 0.45f * view->Height()};
  const uint32_t focus = AvGetFocusAgent();
  if (focus && (view->m_agent == focus || other == focus)) p->ghostFlags = GHOST_FLAG_SOUND_MODEL;
  AvCharPendingGhostRelease(p);
}

void AvCharStreak(CCharView* view, uint32_t streakClass, float duration) {
  // The negated comparison turns away NaN as well as zero and negative durations.
  if (streakClass >= STREAK_CLASSES || !(duration > 0) || !(view->State() & VIEW_STATE_DRAWN))
    return;
  HandleRec* model = view->m_composite ? CompositeGetSlotLinkModel(view->m_composite, 0) : nullptr;
  // Without a model in slot 0 the streak hangs on the character itself. The handle is duplicated
  // so that the close below is right for both sources and does not use up the view's own
  // reference.
  if (!model && view->m_model) model = HandleDuplicate(view->m_model);
  if (!model) return;
  AvStreakCreate(streakClass, model, duration, STREAK_FLAG_LIST_ONLY);
  HandleClose(model);
}

// ------------------------------------------------------------------ dance ghosts

namespace {

struct DanceGhost {
  uint32_t agent;
  Ghost* ghost;
};
// Sorted by agent with at most one entry each, which the binary search depends on. The table owns
// its ghosts: replacing or removing an entry destroys the ghost.
TArray<DanceGhost> s_dancers;

// The first index whose agent is not smaller than the one sought. For agents 3, 7 and 9, looking
// for 7 gives 1, 8 gives 2 and 10 gives 3, which equals the count. Callers must therefore test
// both the bound and the agent.
unsigned DancerLowerBound(uint32_t agent) {
  unsigned lo = 0, hi = s_dancers.Count();
  while (lo < hi) {
    const unsigned mid = (lo + hi) / 2;
    if (s_dancers[mid].agent < agent) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

void AvCharDanceGhostAdd(uint32_t agent, Ghost* ghost) {
  const unsigned at = DancerLowerBound(agent);
  if (at < s_dancers.Count() && s_dancers[at].agent == agent) {
    GhostDestroy(s_dancers[at].ghost);
    s_dancers[at].ghost = ghost;
    return;
  }
  // The array grows by one blank entry, then the tail moves up from the end. Inserting 7 into 3, 9
  // at index 1 turns 3, 9, 0 into 3, 9, 9 and then 3, 7, 9. Copying from the front would overwrite
  // entries not yet moved.
  s_dancers.Add({0, nullptr});
  for (unsigned i = s_dancers.Count() - 1; i > at; --i) s_dancers[i] = s_dancers[i - 1];
  s_dancers[at] = {agent, ghost};
}

void AvCharDanceGhostRemove(uint32_t agent) {
  const unsigned at = DancerLowerBound(agent);
  if (at >= s_dancers.Count() || s_dancers[at].agent != agent) return;
  GhostDestroy(s_dancers[at].ghost);
  s_dancers.RemoveAt(at);
}

Ghost* AvCharDanceGhostFind(uint32_t agent) {
  const unsigned at = DancerLowerBound(agent);
  return at < s_dancers.Count() && s_dancers[at].agent == agent ? s_dancers[at].ghost : nullptr;
}

// ------------------------------------------------------------------ projectiles

void AvCharProjectileLaunch(CCharView* view, const ActionChar* action) {
  static constexpr uint32_t kPointLaunch = 0xAFF10225;
  static constexpr uint32_t kEffectOwnFile = 143;
  static constexpr uint32_t kItemStaff = 36;
  static constexpr uint32_t kStanceBow = 4;
  static constexpr uint32_t kTriggerProjectile = 14;
  const uint32_t key = action->params[0];
  float flight;
  // The parameters are 32-bit words, and flight time, x and y travel in them as raw float bits, so
  // they are copied and not converted.
  memcpy(&flight, &action->params[1], sizeof(flight));
  const uint32_t effect = action->params[2];
  float x, y;
  memcpy(&x, &action->params[3], sizeof(x));
  memcpy(&y, &action->params[4], sizeof(y));
  const uint32_t plane = action->params[5];
  // The start: the launch point when the model has it, else the hand.
  Vec3 start;
  view->GetActionPoint(AvAnimHasLinkPoint(view->AnimSet(), kPointLaunch) ? kPointLaunch : kPointHand,
                       &start);
  const float ground = MapGetAltitude({start.x, start.y, view->Plane(), 0}, 0);
  // As z grows downwards, a start larger than the ground height lies below the ground. It is
  // lifted to just above: ground 100 and start 105 give 99.
  if (start.z > ground) start.z = ground - 1;
  view->RemoveLinkObjects(LINK_KIND_ARROW, 0);
  uint32_t file = AvCharEffectModelFile(effect);
  // For this effect a staff shoots the model named by its own item data. An unknown item gives
  // file 0, and then no projectile is launched.
  if (view->m_mainType == kItemStaff && effect == kEffectOwnFile) {
    const ItemData* data = KnownItem(view->m_mainItem);
    file = data ? data->fileId : 0;
  }
  // A target that is not finite (a server value) is refused by the launch;
  // the map is not asked about it.
  const bool finite = std::isfinite(x) && std::isfinite(y);
  const Vec3 end = {x, y, finite ? MapGetAltitude({x, y, plane, 0}, 0) - 24 : NAN};
  Projectile* projectile = file ? ProjectileLaunch(file, start, end, flight, 0) : nullptr;
  if (projectile && view->m_streakClass) ProjectileSetStreakClass(projectile, view->m_streakClass);
  if (view->m_stance == kStanceBow && flight > 0.25f)
    AvSoundFlight(flight, start, end, view->m_agent == AvGetFocusAgent());
  // Set even if no projectile was made, so whatever waits for this key still gets its event after
  // the flight time.
  view->CreateTrigger(kTriggerProjectile, flight, key);
}

// Empties the tables and pools shared by all views. Waiting records are unlinked and returned
// before their pool is destroyed. The dance ghost entries are only dropped and not destroyed one
// by one, as their pointers are no longer valid here.
void AvCharModelShutdown() {
  // Ghosts went with the ghost module's shutdown, which runs first.
  s_dancers.Free();
  while (PendingGhost* p = s_pending.Head()) {
    p->link.Unlink();
    s_pendingPool.Delete(p);
  }
  s_pendingPool.Destroy();
  s_linkPool.Destroy();
}

}  // namespace IAgentView
