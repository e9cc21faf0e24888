// The composite API's player operations: creation, items, appearance,
// visibility, team colours, the summary and item models.
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsplayer.h"
#include "krz/composite/cpstex.h"
#include "krz/item/itemcli.h"

namespace {

CICompositePlayer* Controlled() { return CompositeControlledPlayerObject(); }

// The player composite of a handle, else the controlled player's; null
// without either.
CICompositePlayer* PlayerOrControlled(HComposite composite) {
  // A given handle wins, and its look-up result is returned as it is; the assertion guards only
  // the fallback, where no controlled player is set.
  if (composite) return CompositePlayerFromHandle(composite);
  CICompositePlayer* player = Controlled();
  ASSERTMSG(player, "composite || s_controlledPlayer");
  return player;
}

}  // namespace

HCompositePlayer CompositeCreatePlayer(uint32_t creationFlags, unsigned resolution,
                                       uint32_t appearance, const float* position, HModel* model,
                                       float* scale) {
  auto* player = new CICompositePlayer(creationFlags, resolution, appearance, position, model, scale);
  return CompositeCreateHandle(player, "HCompositePlayer");
}

// Unlike the calls that go through PlayerOrControlled, a missing controlled player is accepted
// here without an assertion.
void CompositeSetItem(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t material) {
  ASSERT(id);
  if (!id) return;
  // No composite: nothing.
  CICompositePlayer* player = composite ? CompositePlayerFromHandle(composite) : Controlled();
  // A nonzero material both sets the dye flag and is passed on: material 5 gives flags
  // COMPOSITE_ITEM_FLAG_DYE, material 0 gives flags 0.
  if (player) player->SetItem(id, color, material ? COMPOSITE_ITEM_FLAG_DYE : 0, material);
}

void CompositeClearItems(HCompositePlayer composite) {
  if (CICompositePlayer* player = PlayerOrControlled(composite)) player->ClearItems();
}

bool CompositeSetAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
  CICompositePlayer* player = PlayerOrControlled(composite);
  // False also stands for having no player at all; in that case nothing here writes to scale.
  return player ? player->SetAppearance(appearance, scale) : false;
}

void CompositeSetVisibility(HCompositePlayer composite, uint32_t baseSet, uint32_t baseClear,
                            uint32_t itemSet, uint32_t itemClear) {
  // There is no fallback to the controlled player here: the result is dereferenced at once, so the
  // handle must belong to a player composite.
  CompositePlayerFromHandle(composite)->SetVisibility(baseSet, baseClear, itemSet, itemClear);
}

void CompositeSetTeamColor(HComposite composite, uint32_t teamColor) {
  ASSERT(teamColor);
  CICompositePlayer* player = CompositePlayerFromHandle(composite);
  // The null tabard asks for a plain team colour. Colour 0 leaves the player's present colour
  // alone.
  if (teamColor) player->SetTeamColor(teamColor, nullptr);
}

void CompositeSetTeamTabard(HComposite composite, const CompositeTabard* tabard,
                            uint32_t teamColor) {
  CICompositePlayer* player = CompositePlayerFromHandle(composite);
  // One of the two is enough, the same condition CompositeComposeTeamTexture asserts. When both
  // are given, that function takes the base colour from the team colour, not from the tabard's
  // color1.
  if (tabard || teamColor) player->SetTeamColor(teamColor, tabard);
}

void CompositeRemoveEmblem(HComposite composite) {
  CompositePlayerFromHandle(composite)->RemoveEmblem();
}

HModel CompositeCreateItemModel(uint32_t item, const float* position) {
  ASSERT(item);
  // Item ids come from the server: an unknown one has no model.
  if (!item || !ItemCliValidate(item)) return nullptr;
  // This read relies on the validation above having passed. Items without the composite flag give
  // null, just as unknown ones do.
  if (!(ItemCliGetData(item)->flags & COMPOSITE_ITEM_FLAG_COMPOSITE)) return nullptr;
  // The controlled player may be null here and is passed on without an assertion.
  return CICompositePlayer::CreateItemModel(Controlled(), item, position);
}
