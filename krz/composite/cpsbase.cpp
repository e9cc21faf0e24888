// The composite base: equipment slots, costumes, link models and the update
// pass over the dirty list.
#include "krz/composite/cpsbase.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdlcomposite.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/cpscache.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constcolor.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"

namespace {

// Handles are created and looked up with this key, so a handle to another kind of object is not
// taken for a composite.
constexpr uint32_t COMPOSITE_KEY = MakeTag("comp");
// The action point each link model hangs on.
constexpr uint32_t s_actionPoint[COMPOSITE_LINKS] = {0x0932B878, 0x5F19EA9B, 0x9A20, 0x2AE38F};
// Link models: created at the origin without an impostor; linked with no options.
constexpr uint32_t LINK_MODEL_FLAGS = MODEL_CREATE_NO_IMPOSTOR;
// The blit texture of an item's armour colour.
constexpr uint32_t ARMOR_BLIT = 1;
// A main model outside this height (units) scales its links.
constexpr float LINK_HEIGHT_MIN = 48, LINK_HEIGHT_MAX = 96, LINK_HEIGHT_NORMAL = 72;
// Heights outside 48 to 96 give ratios below 0.67 or above 1.33, so the clamp ends at one of these
// two limits: a height of 40 gives 0.56 and becomes 0.8, a height of 144 gives 2 and becomes 1.2.
constexpr float LINK_SCALE_MIN = 0.8f, LINK_SCALE_MAX = 1.2f;
constexpr float LINK_SCALE_LIMIT = 10000;  // ModelSetScale's
// The costume body part of slots 2, 3, 5 and 6 (other slots: none).
constexpr int s_costumePart[COMPOSITE_EQUIP_SLOTS] = {-1, -1, 3, 1, -1, 0, 2, -1, -1};
// The slots a costume body dresses, in the order they are re-evaluated.
constexpr unsigned s_bodySlots[] = {5, 3, 6, 2};

// Both lists run through link members inside the composite itself. Every composite is in s_all
// from constructor to destructor, and in s_dirty while it waits for an update.
TList<CIComposite> s_all{MemberOffset(&CIComposite::m_allLink)};
TList<CIComposite> s_dirty{MemberOffset(&CIComposite::m_dirtyLink)};

// The slot keeps its own copy because a costume or a colour override changes fields of it without
// touching the item client's data.
CompositeSlotData CopyItemData(const ItemData& data) {
  CompositeSlotData copy{};
  copy.fileId = data.fileId;
  copy.type = data.type;
  copy.material = data.material;
  copy.color = data.color;
  copy.value = data.value;
  copy.flags = data.flags;
  return copy;
}

// The item's data, or null for no item; an item the item client does not
// know (ids come from the server) counts as none, logged once.
const ItemData* ItemDataOf(uint32_t item) {
  // Item 0 is the ordinary empty slot, so it is answered without a log message.
  if (!item) return nullptr;
  if (!ItemCliValidate(item)) {
    LOG_MSG_ONCE(2, u"Composite slot item %u is unknown to the item client", item);
    return nullptr;
  }
  return ItemCliGetData(item);
}

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

// ------------------------------------------------------------------ links

unsigned CompositeReadNpcGeometryIds(uint32_t agent, uint32_t* ids) {
  // The caller's array must hold COMPOSITE_NPC_GEOMETRY_IDS entries. The count is tested before
  // the enumeration, so no further id is fetched once the array is full.
  unsigned count = 0, cursor = 0;
  uint32_t id = 0;
  while (count < COMPOSITE_NPC_GEOMETRY_IDS && CharCliAgentEnumModelParts(agent, &cursor, &id)) {
    // The ids come from the server: one that names no file is left out.
    if (!id || (id & FILE_ID_RESERVED_BIT)) {
      // The skipped id takes no place in the array, because count moves on only for an id that is
      // stored.
      LOG_MSG_ONCE(2, u"Character composite id %x names no file; left out.", id);
      continue;
    }
    ids[count++] = id;
  }
  if (count == COMPOSITE_NPC_GEOMETRY_IDS)
    LogMsg(1,
           u"CharCliCharacterEnumCompositeData() returned more than %u composite ids and the "
           u"model geometry was truncated.",
           COMPOSITE_NPC_GEOMETRY_IDS - 1);
  return count;
}

bool CompositeTextureIsChangeable(HGrTexture texture, uint32_t fileId) {
  const CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  // Both conditions are needed: a 2D texture without the modification flag is refused as well, and
  // the caller then leaves the model uncoloured.
  if (GrTextureRefGetType(ref) == DDI_TEXTURE_2D &&
      (ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION))
    return true;
  LOG_MSG_ONCE(2, u"Composite model file %x: its blit texture cannot be changed; left as it is.",
               fileId);
  return false;
}

bool CompositeFilePath(uint32_t fileId, wchar* path) {
  // On false the path is left unwritten. On true it has been filled in, so the buffer must hold
  // FILE_ID_MAX_PATH characters.
  if (!fileId || (fileId & FILE_ID_RESERVED_BIT)) return false;
  CompositeDataFileIdToPath(fileId, path, FILE_ID_MAX_PATH);
  return true;
}

// Answers the index of the link that shows an item of this type: 0 to 3 for a single link, -1 for
// links 0 and 1 together, -2 for a type that has no link model. OnItemSet relies on -2 being the
// one value below -1.
int CompositeGetTypeLink(uint8_t itemType) {
  switch (itemType) {
    case 1: case 2: case 6: case 22: case 26: case 27: case 28: case 36: case 42:
      return 1;
    case 5: case 12: case 15: case 35:
      return 0;
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return -1;
    default:
      return -2;
  }
}

// ------------------------------------------------------------------ life cycle

CIComposite::CIComposite(HModel model) : m_model(model) { s_all.InsertTail(this); }

// Link models are unlinked while the main model's handle is still open, and that handle is closed
// after them. The composite must also have left s_all before the list is tested, or the last one
// would find itself there and the cache would not be cleared.
CIComposite::~CIComposite() {
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i) {
    if (!m_linkModels[i]) continue;
    if (m_model) ModelUnlink(m_model, s_actionPoint[i], m_linkModels[i]);
    HandleClose(m_linkModels[i]);
  }
  HandleCloseSafe(m_model);
  m_allLink.Unlink();
  m_dirtyLink.Unlink();
  // Cached textures never outlive every composite.
  if (s_all.Empty()) CompositeCacheClear();
}

// ------------------------------------------------------------------ virtual operations

uint32_t CIComposite::GetItemClassFlags(unsigned slot) {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
  if (slot >= COMPOSITE_EQUIP_SLOTS || !m_slotItemId[slot]) return 0;
  // The flags come from the built link model, so an item whose link still waits for its first
  // update answers 0. For an item on both links 0 and 1, link 0 is asked first.
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i)
    if (m_linkSlot[i] == slot && m_linkModels[i]) return ModelGetGeomFlags(m_linkModels[i]);
  return 0;
}

// Reads the slot's stored data, so SetSlotItem must have written it before this call. Marking the
// link is all that happens here; the model is made in the next update.
void CIComposite::OnItemSet(unsigned slot) {
  // Server data may name a file id 0: such an item has no link.
  if (!m_slotItemData[slot].fileId) return;
  const int link = CompositeGetTypeLink(m_slotItemData[slot].type);
  if (link >= -1) Attach(link, slot);
}

// The colour is painted on while a link model is built, so a changed colour means building the
// model again. A slot shown on no link leaves the composite off the dirty list.
void CIComposite::OnItemRefresh(unsigned slot) {
  bool marked = false;
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i)
    if (m_linkSlot[i] == slot) {
      m_linkInvalid |= 1u << i;
      marked = true;
    }
  if (marked) CompositeAddDirty(this);
}

void CIComposite::RemoveItem(unsigned slot) {
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i)
    if (m_linkSlot[i] == slot) {
      // The link loses its slot at once, but its old model stays attached until the update reaches
      // BuildLinkModel. Removing one item and setting another before then therefore costs a single
      // build.
      m_linkSlot[i] = COMPOSITE_LINK_NO_SLOT;
      m_linkInvalid |= 1u << i;
      CompositeAddDirty(this);
    }
}

// True tells CompositeUpdate that the work is done and the composite can leave the dirty list;
// false would keep it there for the next pass.
bool CIComposite::Update() { return UpdateLinkModels(); }

bool CIComposite::AcceptLinkModel(HModel) { return true; }

unsigned CIComposite::GetProfession() { return COMPOSITE_NO_PROFESSION; }

// ------------------------------------------------------------------ slots

const CompositeSlotData& CIComposite::GetSlotItemData(unsigned slot) const {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
  // A reference has to be returned, so a slot out of range answers the data of slot 0.
  return m_slotItemData[slot < COMPOSITE_EQUIP_SLOTS ? slot : 0];
}

uint32_t CIComposite::GetSlotItemId(unsigned slot) const {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
  return slot < COMPOSITE_EQUIP_SLOTS ? m_slotItemId[slot] : 0;
}

uint32_t CIComposite::GetCostumeId(unsigned slot) const {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
  return slot < COMPOSITE_EQUIP_SLOTS ? m_costumeId[slot] : 0;
}

// The caller owns the returned handle and must close it. Null means that no link shows the slot or
// that its model has not been built yet.
HModel CIComposite::GetSlotLinkModel(unsigned slot) const {
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i)
    if (m_linkSlot[i] == slot && m_linkModels[i]) return HandleDuplicate(m_linkModels[i]);
  return nullptr;
}

// Works out which costume file dresses the slot, then empties the slot or stores the item's data
// with the costume laid over it, and last re-evaluates the slots that depend on a changed costume.
// An item of 0 empties the slot, and a colorOverride of 0 means no override.
void CIComposite::SetSlotItem(unsigned slot, uint32_t item, uint16_t colorOverride) {
  ASSERTMSG(slot < COMPOSITE_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
  if (slot >= COMPOSITE_EQUIP_SLOTS) return;
  const ItemData* itemData = ItemDataOf(item);
  if (!itemData) item = 0;

  // 1, 2: the costume part that dresses the slot.
  const unsigned prof = GetProfession();
  // Becomes true when a costume dresses the slot now or did so until this call. It gets past the
  // early returns below, because the same item id may then need a different file.
  bool result = false;
  if (prof >= 1 && prof <= 10) {
    uint32_t costume = 0;
    if (slot == COMPOSITE_SLOT_COSTUME_BODY || slot == COMPOSITE_SLOT_COSTUME_HAT) {
      // A costume item dresses its own slot with its own file. For the other slots the part comes
      // from the worn costume: slot 5, for example, asks the body costume for part 0.
      costume = itemData ? itemData->fileId : 0;
    } else if (s_costumePart[slot] >= 0 && m_slotItemId[COMPOSITE_SLOT_COSTUME_BODY]) {
      costume = CompositeCostumeBodyPart(m_slotItemData[COMPOSITE_SLOT_COSTUME_BODY].fileId,
                                         unsigned(s_costumePart[slot]), prof);
    } else if (slot == COMPOSITE_SLOT_HEAD && m_slotItemId[COMPOSITE_SLOT_COSTUME_HAT]) {
      costume = CompositeCostumeHatPart(m_slotItemData[COMPOSITE_SLOT_COSTUME_HAT].fileId, prof);
    }
    const bool changed = costume != m_costumeId[slot];
    m_costumeId[slot] = costume;
    // The changed half covers taking a costume off: the file is 0 by then, but the slots it
    // dressed still have to go back to their own items.
    result = costume || changed;
  }

  // 3: nothing in the slot.
  if (!item && !m_costumeId[slot]) {
    // Already empty and not touched by a costume, so there is nothing to remove.
    if (!m_slotItemId[slot] && !result) return;
    RemoveItem(slot);
    m_slotItemData[slot] = {};
    m_slotItemId[slot] = 0;
  } else {
    // 4: the new slot data.
    CompositeSlotData data = itemData ? CopyItemData(*itemData) : CompositeSlotData{};
    if (const uint32_t costume = m_costumeId[slot]) {
      // The costume replaces the file while the item's type stays, so the link is still chosen by
      // the item. A dressed slot without an item has type 0, for which CompositeGetTypeLink gives
      // -2.
      data.fileId = costume;
      data.flags |= COMPOSITE_COSTUME_FLAGS;
      if (slot == COMPOSITE_SLOT_COSTUME_BODY || slot == COMPOSITE_SLOT_COSTUME_HAT) {
        if (colorOverride) data.color = colorOverride;
      } else {
        // A dressed slot takes material and colour from the costume's slot, which therefore has to
        // be stored before the dressed slots are re-evaluated.
        const CompositeSlotData& from = m_slotItemData[slot == COMPOSITE_SLOT_HEAD
                                                           ? COMPOSITE_SLOT_COSTUME_HAT
                                                           : COMPOSITE_SLOT_COSTUME_BODY];
        data.material = from.material;
        data.color = from.color;
      }
    } else if (colorOverride) {
      data.color = colorOverride;
      data.flags |= COMPOSITE_ITEM_FLAG_DYE;
    }
    // This refers to the slot itself, so the comparison has to be made before the new data is
    // written over it.
    const CompositeSlotData& stored = m_slotItemData[slot];
    const bool differs = ((data.flags ^ stored.flags) & COMPOSITE_ITEM_FLAG_DYE) ||
                         data.color != stored.color;

    // 5.
    if (item == m_slotItemId[slot] && !result) {
      // Same item, no costume involved: without a change of colour or dye flag nothing is done,
      // otherwise the item keeps its link and is merely refreshed.
      if (!differs) return;
      m_slotItemData[slot] = data;
      OnItemRefresh(slot);
      return;
    }
    // The old item gives up its links before the new one claims its own; the two may be of types
    // that use different links.
    if (m_slotItemId[slot]) RemoveItem(slot);
    m_slotItemId[slot] = item;
    m_slotItemData[slot] = data;
    OnItemSet(slot);
  }

  // 6: the slots the costume dresses.
  if (!result) return;
  if (slot == COMPOSITE_SLOT_COSTUME_HAT) {
    // The slot is set again with the item it already holds, so its costume part is looked up
    // afresh. The override is 0, leaving the colour to the costume or, without one, to the item.
    SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
  } else if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
    for (unsigned s : s_bodySlots) SetSlotItem(s, m_slotItemId[s], 0);
    if (MissionCliGetConfigValue("CostumeRefreshFix", 1))
      SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
  }
}

// Copies the item's data again into each slot that holds it, lays the costume over it as
// SetSlotItem does, and marks the links for rebuilding. The item must be known to the item client,
// since its data is read without a test.
void CIComposite::ItemDataChanged(uint32_t item) {
  for (unsigned slot = 0; slot < COMPOSITE_EQUIP_SLOTS; ++slot) {
    if (m_slotItemId[slot] != item) continue;
    CompositeSlotData& data = m_slotItemData[slot];
    data = CopyItemData(*ItemCliGetData(item));
    if (const uint32_t costume = m_costumeId[slot]) {
      data.fileId = costume;
      data.flags |= COMPOSITE_COSTUME_FLAGS;
      if (slot == COMPOSITE_SLOT_COSTUME_HAT) {
        // The head slot holds a copy of the hat's colour and material, so new values have to be
        // passed on to it. The same goes for the body costume and its four slots below.
        m_slotItemData[COMPOSITE_SLOT_HEAD].material = data.material;
        m_slotItemData[COMPOSITE_SLOT_HEAD].color = data.color;
        OnItemRefresh(COMPOSITE_SLOT_HEAD);
      } else if (slot == COMPOSITE_SLOT_COSTUME_BODY) {
        for (unsigned s : {2u, 3u, 5u, 6u}) {
          m_slotItemData[s].material = data.material;
          m_slotItemData[s].color = data.color;
        }
        for (unsigned s : s_bodySlots) OnItemRefresh(s);
      } else {
        const CompositeSlotData& from = m_slotItemData[slot == COMPOSITE_SLOT_HEAD
                                                           ? COMPOSITE_SLOT_COSTUME_HAT
                                                           : COMPOSITE_SLOT_COSTUME_BODY];
        data.material = from.material;
        data.color = from.color;
      }
    }
    OnItemRefresh(slot);
  }
}

// ------------------------------------------------------------------ link models

void CIComposite::Attach(int link, unsigned slot) {
  // An item of both links is entered on each of them with the same slot, so two models are built
  // from one file.
  if (link == -1) {
    Attach(0, slot);
    Attach(1, slot);
    return;
  }
  ASSERTMSG(link >= 0 && link < int(COMPOSITE_LINKS), "link < arrsize(m_linkSlot)");
  // The last item attached wins the link. Whatever model hung there before is dropped when the
  // marked link is rebuilt.
  m_linkSlot[link] = uint8_t(slot);
  m_linkInvalid |= 1u << link;
  CompositeAddDirty(this);
}

// Replaces the model of one link by the one its slot now calls for: the old model goes first, then
// the new one is created, scaled, linked and coloured. Each early return before the model is
// stored leaves the link empty.
void CIComposite::BuildLinkModel(unsigned link) {
  // 1.
  if (m_linkModels[link]) {
    if (m_model) ModelUnlink(m_model, s_actionPoint[link], m_linkModels[link]);
    HandleClose(m_linkModels[link]);
    m_linkModels[link] = nullptr;
  }
  // 2.
  const unsigned slot = m_linkSlot[link];
  if (slot == COMPOSITE_LINK_NO_SLOT || !m_model) return;
  const CompositeSlotData& data = m_slotItemData[slot];
  wchar path[FILE_ID_MAX_PATH];
  // An item whose file is not in the archive simply shows nothing. UpdateLinkModels clears the
  // link's bit all the same, so it is not tried again until something marks the link.
  if (!CompositeFilePath(data.fileId, path) || !FileArchiveHasFile(nullptr, data.fileId, 0)) return;
  static const float origin[3] = {0, 0, 0};
  HModel model = ModelCreate(path, origin, LINK_MODEL_FLAGS, nullptr);
  ASSERTMSG(model, "*modelPtr");
  // A derived class can turn the model down here. It is not linked yet, so closing its handle is
  // all the clean-up needed.
  if (!AcceptLinkModel(model)) {
    HandleClose(model);
    return;
  }
  // 3: scaled to the main model.
  float scale = ModelGetSkeletonScale(m_model);
  // A skeleton scale other than 1 is used as it stands; exactly 1 leaves the choice to the model's
  // height. A main model 72 units high keeps its links at 1.
  if (scale == 1.0f) {
    float top = 0, bottom = 0;
    ModelGetBounds(m_model, 0, nullptr, &top, &bottom);
    const float height = (top - bottom) * ModelGetScale(m_model);
    if (height < LINK_HEIGHT_MIN || height > LINK_HEIGHT_MAX)
      scale = Clamp(height / LINK_HEIGHT_NORMAL, LINK_SCALE_MIN, LINK_SCALE_MAX);
  }
  // The scales come from downloaded skeletons: one the model refuses (not
  // above 0, not below 10000, not a number) links the item unscaled.
  if (!(scale > 0 && scale < LINK_SCALE_LIMIT)) {
    LOG_MSG_ONCE(2, u"Composite link model %x: the main model's scale is unusable; linked unscaled.",
                 data.fileId);
    scale = 1.0f;
  }
  ModelSetScale(model, scale);
  ModelLink(m_model, s_actionPoint[link], model, 0);
  // The link takes over the handle from ModelCreate, to be closed by the next rebuild or the
  // destructor. From here on the model stays linked even if it cannot be coloured.
  m_linkModels[link] = model;
  // 4: the item's colour through the armour texture's mask.
  if (ConstItemColorIsIdentity(data.color, data.flags)) return;
  HGrTexture texture = nullptr, mask = nullptr;
  // Both handles belong to this function from here on, so every way out below has to close those
  // it was given.
  ModelGetTexture(model, ARMOR_BLIT, &texture, &mask);
  if (!texture) {
    LogMsg(2,
           u"Linked item specifies a custom color but uses a model file %xthat does not define "
           u"an armor texture.",
           data.fileId);
    HandleCloseSafe(mask);
    return;
  }
  if (!CompositeTextureIsChangeable(texture, data.fileId)) {
    HandleCloseSafe(mask);
    HandleClose(texture);
    return;
  }
  // With a mask the colour goes onto a separate target, because the item's own texture must keep
  // its original colours where the mask holds the change back. Without one the target is a second
  // handle to the same texture, which is coloured in place; either way it is closed once at the
  // end.
  HGrTexture target = mask ? GrTextureCreateReference(texture) : HandleDuplicate(texture);
  ConstColorShift shift{};
  ConstItemColorUnpack(data.color, data.flags, data.material, &shift);
  GrTextureAdjustColor(target, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                       shift.lightness);
  if (mask) {
    // The mask has to be in the target before the target is laid over the item's texture, since it
    // decides where the new colour shows.
    GrTextureBltWhole(target, {0, 0}, mask, 4);
    GrTextureBltWhole(texture, {0, 0}, target, 3);
  }
  HandleClose(target);
  HandleCloseSafe(mask);
  HandleClose(texture);
}

bool CIComposite::UpdateLinkModels() {
  for (unsigned i = 0; i < COMPOSITE_LINKS; ++i) {
    if (!(m_linkInvalid & (1u << i))) continue;
    BuildLinkModel(i);
    // Cleared whether or not a model came out of the build, so one bad file cannot keep the
    // composite on the dirty list. With links 0 and 1 marked the bits go from 3 to 2 to 0.
    m_linkInvalid &= ~(1u << i);
  }
  ASSERTMSG(!m_linkInvalid, "!m_linkInvalid");
  return true;
}

// ------------------------------------------------------------------ module

void CompositeAddDirty(CIComposite* composite) { s_dirty.InsertTail(composite); }

CIComposite* CompositeFromHandle(HComposite composite) {
  CIComposite* ptr = HandleGet<CIComposite>(composite, COMPOSITE_KEY);
  ASSERTMSG(ptr, "ptr");
  return ptr;
}

// Wraps the object with the same key that CompositeFromHandle asks for; a handle made with another
// key would not be found there.
HComposite CompositeCreateHandle(CIComposite* composite, const char* typeName) {
  return HandleCreate(composite, typeName, COMPOSITE_KEY, nullptr, nullptr);
}

unsigned CompositeCountForTest() { return s_all.Count(); }
unsigned CompositeDirtyCountForTest() { return s_dirty.Count(); }

void CompositeUpdate() {
  CIComposite* next = nullptr;
  for (CIComposite* composite = s_dirty.Head(); composite; composite = next) {
    // The next composite is fetched before the update, because a finished one is unlinked and
    // could no longer lead to its successor.
    next = s_dirty.Next(composite);
    if (composite->Update()) composite->m_dirtyLink.Unlink();
  }
}

// Together with CompositeNext this walks every live composite, dirty or not, in the order they
// were created; null marks the end.
CIComposite* CompositeFirst() { return s_all.Head(); }
CIComposite* CompositeNext(CIComposite* composite) { return s_all.Next(composite); }

void CompositeBuildNpcGeometry(HComposite composite, uint32_t agent) {
  // The handle is resolved first, so a wrong one is reported even for an agent whose class is not
  // made of composites.
  CIComposite* object = CompositeFromHandle(composite);
  if (!(CharCliAgentGetClassData(agent)[CHAR_CLASS_DATA_FLAGS] & CHAR_CLASS_FLAG_COMPOSITE)) return;
  uint32_t ids[COMPOSITE_NPC_GEOMETRY_IDS];
  const unsigned count = CompositeReadNpcGeometryIds(agent, ids);
  // Without ids or without a main model there is nothing to compose, and the model is left as it
  // is.
  if (!count || !object->Model()) return;
  // Only a model made from a skeleton meant for composing takes geometry (a
  // class that gave no ids when its monster was made has a plain model).
  if (!ModelIsComposite(object->Model())) {
    LOG_MSG_ONCE(2, u"Composite geometry for agent %u skipped: its model has its own geometry.", agent);
    return;
  }
  ModelSetCompositeGeometryIds(object->Model(), count, ids, nullptr);
}

void CompositeSetSlotItem(HComposite composite, unsigned slot, uint32_t item,
                          uint16_t colorOverride) {
  CompositeFromHandle(composite)->SetSlotItem(slot, item, colorOverride);
}
