// The composite base: a main model, the nine equipment slots with a copy of
// each item's data (possibly altered by a worn costume), and up to four link
// models (weapons, shields, held items) hung on action points of the main
// model. Every composite is on the all-composites list; one with pending work
// is on the dirty list until CompositeUpdate finds it done. The monster
// composite uses the base as it stands; the player composite overrides the
// virtual operations. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "krz/composite/composite.h"

using HModel = HandleRec*;

constexpr unsigned COMPOSITE_EQUIP_SLOTS = 9;  // the item client's equipment slots
constexpr unsigned COMPOSITE_LINKS = 4;
constexpr uint8_t COMPOSITE_LINK_NO_SLOT = 9;
// Slots 7 and 8 hold a costume body and hat.
constexpr unsigned COMPOSITE_SLOT_COSTUME_BODY = 7;
constexpr unsigned COMPOSITE_SLOT_COSTUME_HAT = 8;
constexpr unsigned COMPOSITE_SLOT_HEAD = 4;
// The profession the base reports: none (costumes are ignored).
constexpr unsigned COMPOSITE_NO_PROFESSION = 11;
// Item flags: a composite item, and a colour that is dye-based.
constexpr uint32_t COMPOSITE_ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t COMPOSITE_ITEM_FLAG_DYE = 0x20000000;
// What a costume part adds to the flags of the slot it dresses.
constexpr uint32_t COMPOSITE_COSTUME_FLAGS = 0x20000006;
// The flag word of an agent's class data and its composite-class bit.
constexpr unsigned CHAR_CLASS_DATA_FLAGS = 4;
constexpr uint32_t CHAR_CLASS_FLAG_COMPOSITE = 0x4;
// At most this many composite ids give a character's geometry.
constexpr unsigned COMPOSITE_NPC_GEOMETRY_IDS = 8;

// The leading fields of an item's data, copied by name.
struct CompositeSlotData {
  uint32_t fileId;
  uint8_t type;
  uint8_t material;
  uint16_t color;
  uint32_t value;
  uint32_t flags;
};

class CIComposite : public CHandleObject {
 public:
  // Takes the main model's reference (null for none yet).
  explicit CIComposite(HModel model);
  ~CIComposite() override;

  // --- the virtual operations, in this order
  // The geometry flags of the slot's link model; 0 without item, link or model.
  virtual uint32_t GetItemClassFlags(unsigned slot);
  // An item was put in the slot: attach the slot's link.
  virtual void OnItemSet(unsigned slot);
  // The slot's data changed: rebuild every link showing it.
  virtual void OnItemRefresh(unsigned slot);
  // The slot's item goes: detach its links.
  virtual void RemoveItem(unsigned slot);
  // Rebuilds marked link models; true when nothing is left to do.
  virtual bool Update();
  virtual bool AcceptLinkModel(HModel model);
  virtual unsigned GetProfession();

  // Equips (item ≠ 0) or unequips a slot; colour override 0 for none.
  void SetSlotItem(unsigned slot, uint32_t item, uint16_t colorOverride);
  const CompositeSlotData& GetSlotItemData(unsigned slot) const;
  uint32_t GetSlotItemId(unsigned slot) const;
  uint32_t GetCostumeId(unsigned slot) const;
  // A new handle of the link model that shows the slot's item, or null.
  HModel GetSlotLinkModel(unsigned slot) const;
  // The item's data changed: copy it into every slot holding it.
  void ItemDataChanged(uint32_t item);
  HModel Model() const { return m_model; }

  TLink<CIComposite> m_allLink;
  TLink<CIComposite> m_dirtyLink;

 protected:
  // link −1 attaches links 0 and 1.
  void Attach(int link, unsigned slot);
  // Rebuilds the marked link models; true when all were processed.
  bool UpdateLinkModels();
  void BuildLinkModel(unsigned link);

  HModel m_model = nullptr;
  uint32_t m_linkInvalid = 0;
  HModel m_linkModels[COMPOSITE_LINKS] = {};
  uint8_t m_linkSlot[COMPOSITE_LINKS] = {COMPOSITE_LINK_NO_SLOT, COMPOSITE_LINK_NO_SLOT,
                                         COMPOSITE_LINK_NO_SLOT, COMPOSITE_LINK_NO_SLOT};
  CompositeSlotData m_slotItemData[COMPOSITE_EQUIP_SLOTS] = {};
  uint32_t m_slotItemId[COMPOSITE_EQUIP_SLOTS] = {};
  uint32_t m_costumeId[COMPOSITE_EQUIP_SLOTS] = {};
};

// The archive path of a content file id from outside data; false (no path)
// for 0 and for an id with the reserved bit, which name no content file.
bool CompositeFilePath(uint32_t fileId, wchar* path);
// Whether a model's texture takes colour changes and blits: a 2-D texture
// made changeable. A downloaded model file decides what its blit slots hold
// (a cube texture, say); the others are left as they are, logged once.
bool CompositeTextureIsChangeable(HandleRec* texture, uint32_t fileId);
// Up to COMPOSITE_NPC_GEOMETRY_IDS of the agent's class composite ids (ids
// that name no content file are skipped); logs when the list was cut.
unsigned CompositeReadNpcGeometryIds(uint32_t agent, uint32_t* ids);
// The part a costume body (hat) of the file id puts in a body part 0..3 (the
// head) for a profession 1..10; 0 when the file is no costume.
uint32_t CompositeCostumeBodyPart(uint32_t bodyFileId, unsigned part, unsigned profession);
uint32_t CompositeCostumeHatPart(uint32_t hatFileId, unsigned profession);
// The link of an item type: 0..3, -1 for both 0 and 1, -2 for none.
int CompositeGetTypeLink(uint8_t itemType);
// Puts the composite at the end of the dirty list (moving it when there).
void CompositeAddDirty(CIComposite* composite);
// The object of a handle ("comp"; asserts "ptr" for a null or closed one).
CIComposite* CompositeFromHandle(HComposite composite);
// A handle of a new composite (the handle's reference is the first).
HComposite CompositeCreateHandle(CIComposite* composite, const char* typeName);
// The all-composites list in creation order.
CIComposite* CompositeFirst();
CIComposite* CompositeNext(CIComposite* composite);
// The live composites and those on the dirty list (tests).
unsigned CompositeCountForTest();
unsigned CompositeDirtyCountForTest();
