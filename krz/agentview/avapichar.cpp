// The agent view's character commands that act on the view at once (the
// queued ones are in avcharaction, the record setters in avchar): each looks
// the agent's character view up and calls one of its operations; without a
// view nothing happens. Cinematic scripts drive the animation and model
// sequence commands; windows take model copies.
#include "base/rtl/handle.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avcinematic.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avrefuse.h"
#include "krz/agentview/avseq.h"
#include "krz/char/charcli.h"
#include "krz/char/cli/charclivalue.h"
#include "krz/composite/composite.h"

using namespace IAgentView;

namespace {

constexpr uint32_t kAnimCallerLoop = 60;
constexpr uint32_t kAnimCallerOnce = 59;
constexpr uint32_t kAnimCallerPriority = 768;
constexpr unsigned kItemSlots = 9;
constexpr uint32_t kClassFlagged = 0x10;

CCharView* ViewOf(uint32_t agent) { return agent ? AvCharFind(agent) : nullptr; }

HModel ViewModel(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  return view ? view->Model() : nullptr;
}

// The composite's nine item slots.
void ReadSlots(HComposite composite, uint32_t items[kItemSlots]) {
  for (unsigned slot = 0; slot < kItemSlots; ++slot)
    items[slot] = composite ? CompositeGetSlotItemId(composite, slot) : 0;
}

}  // namespace

// --- cinematic scripts

void AvCharAnimate(uint32_t agent, uint32_t sequence, bool loop, uint32_t variant) {
  CCharView* view = ViewOf(agent);
  // A view whose model is not built yet has no sequences to play.
  if (!view || !view->Model() || view->CurrentPriority() > kAnimCallerPriority) return;
  const uint32_t index = AvSeqFindVariant(view->Model(), sequence, variant);
  view->PlayAnimationSequence(loop ? kAnimCallerLoop : kAnimCallerOnce, sequence,
                              index == SEQ_NONE ? -1 : int32_t(index), -1);
}

void AvCharStopAnimation(uint32_t agent) {
  if (CCharView* view = ViewOf(agent)) AvCharStopAnimation(static_cast<CView*>(view));
}

void AvCharCinematicAction(uint32_t agent, bool clear) {
  if (!ViewOf(agent)) return;
  for (unsigned slot = 0; slot < 2; ++slot) {
    if (clear) {
      AvCharUnequip(agent, slot);
    } else if (uint32_t item = CharCliAgentGetEquipment(agent, slot)) {
      AvCharEquip(agent, slot, item);
    }
  }
}

void AvModelPlaySequence(uint32_t agent, uint32_t sequence, bool once) {
  if (HModel model = ViewModel(agent)) ModelPlayDeformer(model, sequence, 1, once ? 4 : 12);
}

void AvModelStopSequence(uint32_t agent, uint32_t sequence) {
  if (HModel model = ViewModel(agent)) ModelStopDeformer(model, sequence);
}

void AvModelSetSequenceParam(uint32_t agent, uint32_t sequence, float value) {
  if (HModel model = ViewModel(agent)) ModelSetSequenceWeight(model, sequence, value);
}

// --- queries and immediate operations

bool AvIsCharClassFlagged(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  return view && (view->ClassFlags() & kClassFlagged) != 0;
}

void AvCharSetGuildRefresh(uint32_t agent, uint32_t guild) {
  if (CCharData* data = AvCharDataGet(agent)) data->guild = uint16_t(guild);
  CCharView* view = ViewOf(agent);
  if (!view) return;
  view->m_dataVisible.guild = uint16_t(guild);
  view->ApplyTeamColorAndCape();
}

void AvCharSetBundle(uint32_t agent, uint32_t bundle) {
  if (CCharView* view = ViewOf(agent)) view->CarryBundle(bundle);
}

void AvCharClearBundle(uint32_t agent) {
  if (CCharView* view = ViewOf(agent)) view->DropBundle();
}

// --- the model

void AvCharCreateModelCopy(uint32_t agent, HandleRec** outModel, HandleRec** outComposite) {
  *outModel = nullptr;
  *outComposite = nullptr;
  if (CCharView* view = ViewOf(agent)) view->CreatePortraitCopy(outModel, outComposite);
}

void AvCharReapplyItems(uint32_t agent, uint32_t) {
  CCharView* view = ViewOf(agent);
  if (!view || !view->m_composite) return;
  uint32_t items[kItemSlots];
  ReadSlots(view->m_composite, items);
  for (unsigned slot = 0; slot < kItemSlots; ++slot)
    CompositeSetSlotItem(view->m_composite, slot, items[slot], 0);
}

// The appearance change: the model is built again from what the character
// client holds now, keeping the items of the nine slots.
void AvCharSetModelVariant(uint32_t agent, uint32_t) {
  CCharView* view = ViewOf(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvCharSetModelVariant");
  view->AppearanceChange();
}

// The composite rebuilt its model: the view shows it (unless a form shows)
// and takes its animation set.
void AvCharRebuildModel(uint32_t agent) {
  CCharView* view = ViewOf(agent);
  AV_REFUSE_NO_VIEW(view, agent, "AvCharRebuildModel");
  if (view->m_formComposite || !view->m_composite) return;
  HModel model = CompositeGetModel(view->m_composite);
  view->SetModel(model);
  view->TakeAnimSet();
  HandleCloseSafe(model);
}
