// The item view: an item lying in the world, its model, glint, sounds, drop
// effect and reservation, the pending drops and the pick-ups.
#include "krz/agentview/avitemview.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avselect.h"
#include "krz/agentview/avsound.h"
#include "krz/agentview/avtrigger.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constcolor.h"
#include "krz/item/itemcli.h"

namespace IAgentView {
namespace {

constexpr uint32_t kModelFlags = 2;
constexpr uint32_t kItemSequence = 0x303E5306;
constexpr uint32_t kItemSequenceFlags = 3;
constexpr uint32_t kItemFlagComposite = 0x4;
constexpr uint32_t kItemFlagNoGlint = 0x2000;
constexpr uint32_t kItemFlagNoPlate = 0x8;
// A bit of the filter mask, not of the item flags: with it TestFilter also turns away items
// reserved for somebody else.
constexpr uint32_t kFilterReserved = 0x1000000;
constexpr uint32_t kOtherColor = 0xFF808080u;
constexpr uint32_t kTextJoin = 2;
constexpr uint32_t kTextReservedFor = 2502;
constexpr uint32_t kParamKindName = 10;
// The item types drawn while a cinematic plays.
constexpr uint32_t kCinematicTypes[2] = {6, 21};

// The item types the sound table knows (the item type byte is 0..45).
constexpr unsigned kItemTypes = 46;
// Sound file ids for one item type.
struct ItemSounds {
  uint32_t drop, pickUp;
};
// Filled by the static set-up at program start: every type the defaults, then
// the listed types.
struct SoundTable {
  ItemSounds rows[kItemTypes];
  SoundTable() {
    for (ItemSounds& row : rows) row = {ITEM_SOUND_DROP_DEFAULT, ITEM_SOUND_PICKUP_DEFAULT};
    struct Entry {
      uint32_t type, drop, pickUp;
    };
    static constexpr Entry kEntries[] = {
        {0, 91602, 91603},  {19, 91602, 91603}, {2, 91612, 91613},  {15, 91612, 91613},
        {16, 91612, 91613}, {24, 91612, 91613}, {4, 91617, 91618},  {13, 91617, 91618},
        {27, 91617, 91618}, {32, 91617, 91618}, {5, 91626, 91627},  {26, 91626, 91627},
        {7, 91604, 91605},  {10, 91619, 91620}, {20, 91606, 91611},
    };
    // The type indexes the table without a check, so a new entry must stay below kItemTypes. Type
    // 7 ends with 91604 and 91605, while type 1 is not listed and keeps the defaults.
    for (const Entry& e : kEntries) rows[e.type] = {e.drop, e.pickUp};
  }
};
const SoundTable s_sounds;

// One pick-up waiting for the picker's animation to reach its moment. Both fields are agent ids:
// `item` is the item's agent in the world, compared with m_agent, not the item id in m_item.
struct PickUp {
  uint32_t item, picker;
};
// Agents of items whose view must start hidden. An entry is used up by the view's constructor or
// dropped by AvItemForgetPendingDrop.
TArray<uint32_t> s_pendingDrops;
TArray<PickUp> s_pickUps;

// The caller owns the returned handle and must close it; callers also allow for null.
HandleRec* CreateFileModel(uint32_t fileId, const Vec3& position) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  const float at[3] = {position.x, position.y, position.z};
  return ModelCreate(path, at, kModelFlags, nullptr);
}

// Tints the model's blit texture 1 with the item's colour, when the texture
// can change.
void ColorModel(HandleRec* model, const ItemData& data) {
  HandleRec* texture = nullptr;
  ModelGetTexture(model, 1, &texture, nullptr);
  if (!texture) return;
  const CGrTextureRef* ref = GrTextureRefFromHandle(texture);
  // Other texture kinds, and textures created without the modification flag, keep their colours.
  if (GrTextureRefGetType(ref) == DDI_TEXTURE_2D &&
      (ref->Data()->GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION)) {
    ConstColorShift shift{};
    ConstItemColorUnpack(data.color, data.flags, data.material, &shift);
    GrTextureAdjustColor(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                         shift.lightness);
  }
  // ModelGetTexture handed out a reference, which is given back whether or not the texture was
  // tinted.
  HandleClose(texture);
}

// Removes the agent's entry and reports whether there was one. Stopping at the first match is
// enough because AvItemAddPendingDrop never adds an agent twice.
bool TakePendingDrop(uint32_t agent) {
  for (unsigned n = 0; n < s_pendingDrops.Count(); ++n)
    if (s_pendingDrops[n] == agent) {
      s_pendingDrops.RemoveAt(n);
      return true;
    }
  return false;
}

// The item's data, or null for an item the item client does not know (the
// view then has no model and no texts).
const ItemData* Data(uint32_t item) {
  return ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
}

}  // namespace

// The model is built even for an item that stays hidden, so Reveal has only to show it. Asking
// about the pending drop also uses the entry up; a later view of the same agent starts visible.
CItemView::CItemView(uint32_t agent, uint32_t item) : CView(agent, VIEW_TYPE_ITEM), m_item(item) {
  BuildModel();
  // An item whose actor has not reached its drop moment stays hidden; the
  // actor reveals it.
  if (TakePendingDrop(agent)) return;
  m_state |= ITEM_VIEW_SHOWN;
  Show();
}

CItemView::~CItemView() {
  // Leaves no pair in the list that names a view which is gone. The loop runs backwards so that a
  // removal does not shift entries it has yet to visit.
  if (m_state & ITEM_VIEW_PICKUP_PENDING) {
    for (unsigned n = s_pickUps.Count(); n-- > 0;)
      if (s_pickUps[n].item == m_agent) s_pickUps.RemoveAt(n);
  }
  HandleCloseSafe(m_glint);
  m_glint = nullptr;
  // Also cancels the pending effect trigger, which would otherwise fire for a view that no longer
  // exists.
  CloseDropEffect();
}

// Builds the model from the item's present data, either composed or read from a file. An unknown
// item or a failed creation leaves the view without a model, which the rest of the class allows
// for. Only file models are tinted here, and only when the colour would change something.
void CItemView::BuildModel() {
  const ItemData* data = Data(m_item);
  if (!data) return;
  const float at[3] = {m_position.x, m_position.y, m_position.z};
  HandleRec* model = nullptr;
  if (data->flags & kItemFlagComposite) {
    model = CompositeCreateItemModel(m_item, at);
  } else {
    model = CreateFileModel(data->fileId, m_position);
    if (model && !ConstItemColorIsIdentity(data->color, data->flags)) ColorModel(model, *data);
  }
  if (!model) return;
  SetModel(model);
  // SetModel has its own reference by now, so the one from the creation is closed; m_model stays
  // usable below.
  HandleClose(model);
  ModelPlaySequence(m_model, kItemSequence, kItemSequenceFlags);
  const float forward[3] = {m_facing.x, m_facing.y, 0};
  ModelSetPositionForward(m_model, at, forward);
}

// The moment an item becomes visible: from the constructor, or from the end of a drop. A glint
// that already exists is kept, so showing twice does not create a second.
void CItemView::Show() {
  const ItemData* data = Data(m_item);
  if (!m_glint && data && !(data->flags & kItemFlagNoGlint))
    m_glint = CreateFileModel(ITEM_FILE_GLINT, m_position);
  // An unknown item passes kItemTypes (46), one past the last row, which makes the lookup return
  // the default sound.
  AvSoundPlayFile(AvItemDropSound(data ? data->type : kItemTypes), m_position, false);
  AvItemUpdateSuppressed(this);
}

// An assignment to an agent that no longer exists counts as none, so the item is free to everybody
// again.
bool CItemView::IsReservedForOther() {
  if (!m_assigned || !AgentIsValid(m_assigned)) return false;
  return m_assigned != AvGetFocusAgent();
}

// Ends the effect early or on time, and does nothing harmful when there is none. The loop ends
// because cancelling a trigger takes it off this list. The model is unlinked before the effect's
// handle is closed, while both are still at hand.
void CItemView::CloseDropEffect() {
  while (CTrigger* trigger = m_triggers.Head()) TriggerCancel(trigger);
  if (!m_dropEffect) return;
  if (m_model) ModelUnlink(m_dropEffect, ITEM_DROP_EFFECT_POINT, m_model);
  HandleClose(m_dropEffect);
  m_dropEffect = nullptr;
}

// --- operations

void CItemView::SetAssigned(uint32_t agent) {
  if (agent == m_assigned) return;
  m_assigned = agent;
  AvSelectRefreshAgent(m_agent);
  // A hidden item can skip this, since Show works the plate state out again when the item appears.
  if (m_state & ITEM_VIEW_SHOWN) AvItemUpdateSuppressed(this);
}

// Rebuilds the model after the item's data changed. A running drop effect carries the model, so
// the old one is unlinked before its release and the new one linked in its place. The effect's
// trigger keeps running untouched.
void CItemView::Refresh() {
  if (m_model) {
    if (m_dropEffect) ModelUnlink(m_dropEffect, ITEM_DROP_EFFECT_POINT, m_model);
    ReleaseModel();
  }
  BuildModel();
  if (m_dropEffect && m_model) ModelLink(m_dropEffect, ITEM_DROP_EFFECT_POINT, m_model, 0);
}

void CItemView::Remove() {
  // The picker's animation still needs the item; ItemViewOnActorTrigger removes the view when the
  // moment comes.
  if (m_state & ITEM_VIEW_PICKUP_PENDING) return;
  ManagerRemoveView(this);
}

void CItemView::PickUp(uint32_t pickingAgent) {
  // Without a character view there is no animation to wait for, so the item vanishes at once.
  CCharView* picker = AvCharViewOf(AvFindCharView(pickingAgent));
  if (!picker) {
    ManagerRemoveView(this);
    return;
  }
  // The pair and the flag are in place before the moment is scheduled, so the actor's trigger
  // finds them however soon it comes.
  s_pickUps.Add({m_agent, pickingAgent});
  SetState(ITEM_VIEW_PICKUP_PENDING, true);
  AvCharScheduleItemMoment(picker);
}

// Called when the item reaches its drop moment. With an effect, the glint and the sound wait until
// OnTrigger reports its end; when the effect cannot be created or has no sequences, the item shows
// at once instead.
void CItemView::Reveal(bool dropEffect) {
  m_state |= ITEM_VIEW_SHOWN;
  if (m_dropEffect) return;  // shows when its effect ends
  if (!dropEffect) {
    Show();
    return;
  }
  m_dropEffect = CreateFileModel(ITEM_FILE_DROP_EFFECT, m_position);
  if (!m_dropEffect) {
    Show();
    return;
  }
  TArray<uint32_t> ids;
  ModelGetSequenceIds(m_dropEffect, &ids);
  // The effect's length is taken from its first sequence, so a model without one gives nothing to
  // time the end by.
  if (ids.Empty()) {
    CloseDropEffect();
    Show();
    return;
  }
  if (m_model) ModelLink(m_dropEffect, ITEM_DROP_EFFECT_POINT, m_model, 0);
  ModelPlaySequenceIndex(m_dropEffect, 0, 0);
  MdlSequenceQuery query{};
  ModelQuerySequence(m_dropEffect, 0, &query);
  // The trigger fires after the length of the sequence just started: with 0.8 s, Show follows 0.8
  // s after the reveal. It sits on m_triggers so that CloseDropEffect can cancel it.
  m_triggers.InsertTail(TriggerCreate(ITEM_TRIGGER_DROP_EFFECT, query.length, 0, 0, m_agent));
}

// --- virtual operations

uint32_t CItemView::GetMarkerStyle(uint32_t flag, MarkerStyle* out) {
  // The same green in both cases; only the top byte differs, 0xFF with the flag and 0x60 without.
  out->color = flag ? 0xFF00FF00u : 0x6000FF00u;
  out->art = 1;
  return out->color;
}

// Either output may be null. Both are cleared first, so an early return leaves them empty rather
// than stale. The pointers handed out lead into m_plateText and m_lineText and last until a later
// call rewrites those strings or the view goes.
void CItemView::GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) {
  if (plate) *plate = {};
  if (line) *line = {};
  if (!ItemCliValidate(m_item)) return;
  // The server may give an item a world agent before its detail: without it
  // the item has no texts to show yet.
  if (!ItemCliHasDetail(m_item)) {
    // Shared by all item views: the message is logged once per run, not once per item, since the
    // overlay may be asked for again and again.
    static bool s_logged = false;
    if (!s_logged) {
      s_logged = true;
      LogMsg(2, u"Item %u lies in the world without its detail", m_item);
    }
    return;
  }
  // Forgets an owner who has left, so from here on the item reads as unreserved.
  if (m_assigned && !AgentIsValid(m_assigned)) m_assigned = 0;
  const bool own = !m_assigned || m_assigned == AvGetFocusAgent();
  if (plate) {
    // The texts are copied: the item client's results last until its next call.
    const wchar* name = ItemCliGetName(m_item, own ? 255 : 254, 0);
    m_plateText = name ? name : u"";
    const uint32_t color = own ? 0 : kOtherColor;
    *plate = {m_plateText.c_str(), 1, color, color, 0};
  }
  if (!line) return;
  const wchar* description = ItemCliGetDescriptionText(m_item, 255, 0);
  m_lineText = description ? description : u"";
  // The owner is named only while it has a character view; otherwise the line stays with the
  // description alone.
  const wchar* who =
      m_assigned && AvFindCharView(m_assigned) ? CharCliAgentGetName(m_assigned) : nullptr;
  if (who) {
    // Copied so that the name survives the text calls that follow.
    const std::u16string name = who;
    // With a description the reservation is appended through the joining text; without one it
    // becomes the whole line, with no joiner in front.
    if (!m_lineText.empty()) {
      const std::u16string joined = TextAppend(m_lineText.c_str(), kTextJoin);
      m_lineText = TextAppendParams(joined.c_str(), kTextReservedFor, kParamKindName,
                                    name.c_str(), 0);
    } else {
      m_lineText = TextEncodeParams(kTextReservedFor, kParamKindName, name.c_str(), 0);
    }
  }
  *line = {m_lineText.c_str(), 0, 0, 0, 0};
}

void CItemView::Update(float dt) {
  // The view stands still while it waits to be picked up.
  if (m_state & ITEM_VIEW_PICKUP_PENDING) return;
  CView::Update(dt);
}

bool CItemView::Pick(const Vec3& origin, const Vec3& direction, float* distance) {
  if (m_currentOpacity == 0) return false;
  // The vertical cylinder of 1.5 times the radius, at least 25 high.
  const float radius = 1.5f * Radius();
  const float top = m_position.z - std::max(Height(), 25.0f), bottom = m_position.z;
  // Only the horizontal part of the ray matters for the cylinder's wall. A ray straight up or down
  // has a = 0 and never hits, which also keeps the division below sound.
  const float cx = direction.x, cy = direction.y;
  const float a = cx * cx + cy * cy;
  if (a == 0) return false;
  const float ox = origin.x - m_position.x, oy = origin.y - m_position.y;
  // Solves a*t*t + 2*b*t + c = 0 for the wall crossings; b is half the usual coefficient, so the
  // factors 2 and 4 drop out. With radius 3, the origin 10 before the axis and direction (1, 0): a
  // = 1, b = -10, c = 91, disc = 9, giving t = 7 and t = 13.
  const float b = ox * cx + oy * cy;
  const float c = ox * ox + oy * oy - radius * radius;
  const float disc = b * b - a * c;
  if (disc < 0) return false;
  const float root = std::sqrt(disc);
  const float t1 = (-b - root) / a, t2 = (-b + root) / a;
  // On entry *distance is the limit, in multiples of the direction's length. The item is out of
  // reach only if both crossings lie beyond it.
  if (t1 > *distance && t2 > *distance) return false;
  const float z1 = origin.z + t1 * direction.z, z2 = origin.z + t2 * direction.z;
  // z grows downwards, so top is the smaller number. The ray misses when both crossings are above
  // the top or both below the feet; one on each side means it passes through the body.
  if (z1 <= top && z2 <= top) return false;
  if (z1 >= bottom && z2 >= bottom) return false;
  *distance = std::min(t1, t2);
  return true;
}

bool CItemView::Render(bool culled, float dt, TArray<HandleRec*>* models) {
  if (culled) return false;
  if (AvIsCinematic()) {
    const ItemData* data = ItemCliValidate(m_item) ? ItemCliGetData(m_item) : nullptr;
    if (!data || (data->type != kCinematicTypes[0] && data->type != kCinematicTypes[1]))
      return false;
  }
  // Comes before the opacity test so that the test sees this frame's value, and runs for hidden
  // items too.
  UpdateFade();
  if (!(m_state & ITEM_VIEW_SHOWN) || m_currentOpacity == 0) return false;
  // While the effect plays, the item's model is linked to it and is not rendered by itself.
  if (m_dropEffect) {
    ModelRender(m_dropEffect, dt, models, 0);
  } else if (m_model) {
    PlaceModel();
    ModelRender(m_model, dt, models, 0);
  }
  if (m_glint) {
    const float at[3] = {m_position.x, m_position.y, m_position.z};
    // The glint is a model of its own, not linked to the item, so it has to be moved along each
    // time it is drawn.
    ModelSetPositionOnly(m_glint, at);
    ModelRender(m_glint, dt, models, 0);
  }
  SetState(VIEW_STATE_DRAWN, true);
  return true;
}

// A view being picked up matches no mask, so it cannot be chosen a second time while it waits.
bool CItemView::TestFilter(uint32_t mask, uint32_t* penalty) {
  if (penalty) *penalty = 0;
  if (!(mask & m_type) || (m_state & ITEM_VIEW_PICKUP_PENDING)) return false;
  if (!(mask & kFilterReserved)) return true;
  return !IsReservedForOther();
}

void CItemView::OnTrigger(CTrigger* trigger) {
  // Ignores triggers of other types, and a late one whose effect has already been closed.
  if (trigger->type != ITEM_TRIGGER_DROP_EFFECT || !m_dropEffect) return;
  CloseDropEffect();
  Show();
}

}  // namespace IAgentView

using IAgentView::CItemView;

// Views of the item type are item views in the program; tests add views of
// their own with that type.
CItemView* AvItemViewFind(uint32_t agent) {
  return dynamic_cast<CItemView*>(AvFindItemView(agent));
}

IAgentView::CView* AvItemViewCreate(uint32_t agent, uint32_t item) {
  return new CItemView(agent, item);
}

void AvItemAddPendingDrop(uint32_t itemAgent) {
  if (!AvItemIsPendingDrop(itemAgent)) IAgentView::s_pendingDrops.Add(itemAgent);
}

bool AvItemIsPendingDrop(uint32_t itemAgent) {
  for (uint32_t agent : IAgentView::s_pendingDrops)
    if (agent == itemAgent) return true;
  return false;
}

// Whether there was an entry does not matter here, so the result is dropped.
void AvItemForgetPendingDrop(uint32_t itemAgent) { IAgentView::TakePendingDrop(itemAgent); }

// The actor's animation has reached the moment at which items are taken: finishes each pick-up
// waiting for this actor and removes the item views. Sound and notice are for the focus agent's
// own pick-ups; those of others end silently.
void ItemViewOnActorTrigger(uint32_t actor) {
  using IAgentView::s_pickUps;
  // There is no increment in the loop head, because removing an entry moves the next one to the
  // same index.
  for (unsigned n = 0; n < s_pickUps.Count();) {
    if (s_pickUps[n].picker != actor) {
      ++n;
      continue;
    }
    const uint32_t itemAgent = s_pickUps[n].item;
    // Removed before the view is looked up, so a pair whose view has gone is cleared as well.
    s_pickUps.RemoveAt(n);
    CItemView* view = AvItemViewFind(itemAgent);
    if (!view) continue;
    if (actor == AvGetFocusAgent()) {
      const ItemData* data = ItemCliValidate(view->ItemId()) ? ItemCliGetData(view->ItemId())
                                                              : nullptr;
      AvSoundPlayFile(AvItemPickUpSound(data ? data->type : IAgentView::kItemTypes),
                      view->Position(), false);
      AvNoticeItemPickedUp notice = {view->ItemId()};
      // Sent while the view still exists, as its removal comes last.
      FrameBroadcast(AV_NOTICE_ITEM_PICKED_UP, &notice, nullptr);
    }
    // The view's other pairs leave with it (its destructor).
    view->m_state &= ~IAgentView::ITEM_VIEW_PICKUP_PENDING;
    // With the flag cleared the destructor skips its own scan, so other pickers' pairs for this
    // item are removed here.
    for (unsigned k = s_pickUps.Count(); k-- > 0;)
      if (s_pickUps[k].item == itemAgent) {
        s_pickUps.RemoveAt(k);
        // An entry removed ahead of n shifts the rest down by one. With n = 2 and a pair removed
        // at k = 0, the next unvisited entry moves from 2 to 1, and n must follow or it would be
        // skipped.
        if (k < n) --n;
      }
    ManagerRemoveView(view);
  }
}

// Takes any number: types from 46 up, including the one passed for unknown items, get the default.
uint32_t AvItemDropSound(uint32_t itemType) {
  return itemType < IAgentView::kItemTypes ? IAgentView::s_sounds.rows[itemType].drop
                                           : IAgentView::ITEM_SOUND_DROP_DEFAULT;
}

uint32_t AvItemPickUpSound(uint32_t itemType) {
  return itemType < IAgentView::kItemTypes ? IAgentView::s_sounds.rows[itemType].pickUp
                                           : IAgentView::ITEM_SOUND_PICKUP_DEFAULT;
}

// Decides afresh whether the item's plate is held back: by the item's own flag, or because it is
// reserved for another. It must run again whenever the assignment changes; views that are not item
// views are left alone.
void AvItemUpdateSuppressed(IAgentView::CView* view) {
  auto* item = dynamic_cast<CItemView*>(view);
  if (!item) return;
  const ItemData* data = ItemCliValidate(item->ItemId()) ? ItemCliGetData(item->ItemId()) : nullptr;
  const bool suppressed =
      (data && (data->flags & IAgentView::kItemFlagNoPlate)) || item->IsReservedForOther();
  view->SetState(IAgentView::VIEW_STATE_PLATE_SUPPRESSED, suppressed);
}

void AvItemShutdown() {
  IAgentView::s_pendingDrops.Free();
  IAgentView::s_pickUps.Free();
  AvCharItemDropsShutdown();
}
