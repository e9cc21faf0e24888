// The item view: an item lying in the world (view type 1024). It shows the
// item's model (a composite item as it looks alone) with a glint over ordinary
// items, plays the drop and pick-up sounds, can stay hidden until the
// character or gadget that drops it reaches its moment, plays a short drop
// effect, and greys the plate of items reserved for somebody else.
// Interactive thread only; the commands of avitem.h reach it.
#pragma once

#include <cstdint>
#include <string>

#include "krz/agentview/avagent.h"
#include "krz/agentview/avtrigger.h"

namespace IAgentView {

class CCharView;

// Item view state bits (besides those of the base view).
enum : uint32_t {
  ITEM_VIEW_SHOWN = 0x8000,
  ITEM_VIEW_PICKUP_PENDING = 0x10000,
};

// The trigger type of the drop effect's end.
constexpr uint32_t ITEM_TRIGGER_DROP_EFFECT = 20;

// Content files.
enum : uint32_t {
  ITEM_FILE_GLINT = 23098,
  ITEM_FILE_DROP_EFFECT = 84584,
  ITEM_SOUND_DROP_DEFAULT = 91607,
  ITEM_SOUND_PICKUP_DEFAULT = 91614,
};

// The drop effect's link point for the item model.
constexpr uint32_t ITEM_DROP_EFFECT_POINT = 36543;

class CItemView : public CView {
 public:
  // Hidden when the agent waits on the pending-drop list (taken off it),
  // shown otherwise.
  CItemView(uint32_t agent, uint32_t item);

  // Slots 1..9 of the base view.
  uint32_t GetMarkerStyle(uint32_t flag, MarkerStyle* out) override;
  void GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) override;
  ~CItemView() override;
  void Update(float dt) override;
  void ReleaseQueued() override {}
  bool Pick(const Vec3& origin, const Vec3& direction, float* distance) override;
  bool Render(bool culled, float dt, TArray<HandleRec*>* models) override;
  bool TestFilter(uint32_t mask, uint32_t* penalty) override;
  void OnTrigger(CTrigger* trigger) override;

  // The operations of the item commands. Remove and PickUp may destroy the
  // view: the caller must not touch it afterwards.
  void SetAssigned(uint32_t agent);
  void Refresh();
  void Remove();
  void PickUp(uint32_t pickingAgent);
  void Reveal(bool dropEffect);

  uint32_t ItemId() const { return m_item; }
  uint32_t Assigned() const { return m_assigned; }
  HandleRec* Glint() const { return m_glint; }
  HandleRec* DropEffect() const { return m_dropEffect; }
  // Reserved for a valid agent other than the focus agent.
  bool IsReservedForOther();

  // Members (declaration order of the design).
  uint32_t m_assigned = 0;
  uint32_t m_item;
  HandleRec* m_dropEffect = nullptr;
  HandleRec* m_glint = nullptr;

 private:
  void BuildModel();
  void Show();
  void CloseDropEffect();
  // The trigger of the drop effect while it plays (the trigger module
  // unlinks a trigger it frees).
  LIST_DECLARE(CTrigger, ownerLink) m_triggers;
  // The overlay texts handed out last (the item client's results are
  // scratch).
  std::u16string m_plateText, m_lineText;
};

}  // namespace IAgentView

// The item view of the agent, or null.
IAgentView::CItemView* AvItemViewFind(uint32_t agent);
// The item agent appears when its actor reaches its moment: its view, made
// later, starts hidden.
void AvItemAddPendingDrop(uint32_t itemAgent);
bool AvItemIsPendingDrop(uint32_t itemAgent);
// The actor's moment passed before the item's view was made: it shows when
// it comes.
void AvItemForgetPendingDrop(uint32_t itemAgent);
// The actor reached its moment: every pick-up by it ends (the focus agent's
// with its sound and notice 0x100000F4) and the item views are destroyed.
void ItemViewOnActorTrigger(uint32_t actor);
// The drop and pick-up sound files of an item type.
uint32_t AvItemDropSound(uint32_t itemType);
uint32_t AvItemPickUpSound(uint32_t itemType);

// The character view's part: the items it drops and picks up wait for the
// event 1 of its current sequence (at once without one); then the view runs
// ItemViewOnActorTrigger and reveals its drops with the drop effect.
void AvCharAddItemDrop(IAgentView::CCharView* actor, uint32_t itemAgent);
void AvCharScheduleItemMoment(IAgentView::CCharView* actor);
void AvCharItemMoment(IAgentView::CCharView* actor);
// A destroyed character view reaches its moment at once.
void AvCharItemViewGone(IAgentView::CCharView* actor);
// The trigger type of the character view's moment (the gadget launch's row:
// no state bits, fired by a flush).
constexpr uint32_t AV_CHAR_TRIGGER_ITEM_MOMENT = 15;
// The pairs {item agent, actor} waiting for the actor's moment.
unsigned AvCharItemDropCount(uint32_t actor);
void AvCharItemDropsShutdown();
