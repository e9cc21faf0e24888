// The character model helpers: one equipment slot dressed with the weapon
// rules, the weapon stance, and the shared character light.
#include "krz/ui/uicharmodel.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlseq.h"
#include "krz/composite/composite.h"
#include "krz/item/itemcli.h"

namespace {

constexpr unsigned kOrderChars = 12;
// Play flags of the stance: 16, or 18 with the stance flag.
constexpr uint32_t kPlayFlags = 16, kPlayFlagsBlend = 18;

// One row of the stance table. A row lists up to four item types that share one letter order, and
// the order is tried from left to right.
struct StanceRow {
  // Zero marks an unused entry and is skipped by the lookup, so type 0 can't match the padding.
  unsigned types[4];
  // The seven letters of each row leave five zeros behind them, and the stance search walks over
  // those too.
  char order[kOrderChars];
};
// Item types with their letter orders; the last row serves every other type
// and no item.
const StanceRow kStance[] = {
    {{1, 2, 12, 27}, "wstuhcr"}, {{5}, "bswuhcr"},  {{6}, "phbuscr"},
    {{15}, "hbwsucr"},           {{22}, "rswcubh"}, {{24}, "stuhbcr"},
    {{26}, "crswuhb"},           {{28}, "tsrcubh"}, {{32}, "dswtuhc"},
    {{35}, "yhcwsur"},           {{36}, "atrswch"}, {{}, "usthbcr"},
};

struct LetterId {
  char letter;
  uint32_t id;
};
const LetterId kLetters[] = {
    {'a', 0x8985FC25}, {'b', 0x8985FC26}, {'c', 0x8985FC27}, {'d', 0x8985FC28},
    {'h', 0x8985FC2C}, {'p', 0x8985FC33}, {'r', 0x8985FC35}, {'s', 0x8985FC36},
    {'t', 0x8985FC37}, {'u', 0x8985FC38}, {'w', 0x8985FC39}, {'y', 0x8985FC3B},
};

struct LightRow {
  uint8_t colour[3];
  float intensity;
  uint8_t second[3];
  Vec3 direction;
};
const LightRow kLights[2] = {
    {{134, 164, 209}, 0.347f, {112, 98, 98}, {0.219465f, -0.845841f, 0.484308f}},
    {{255, 205, 125}, 0.323232f, {0, 0, 0}, {0, -1, 0}},
};

// The state behind the shared light. The zone and the lights are filled when refs leaves 0 and
// closed when it returns to 0.
struct CharLight {
  uint32_t refs = 0;
  uint32_t materialMode = 0;
  HGrLightZone zone = nullptr;
  HGrLight lights[2] = {};
};
CharLight s_light;

// Turns an id that fails validation into 0, so the callers need only one test before they read the
// item's data.
uint32_t KnownOrZero(uint32_t item) { return item && ItemCliValidate(item) ? item : 0; }

}  // namespace

// Scans the rows in order and returns a pointer into the static table, which the caller must not
// free. Type 12 gives "wstuhcr"; type 46 is in no row and gives the last one, "usthbcr".
const char* UiCharModelStanceOrder(unsigned itemType) {
  for (const StanceRow& row : kStance)
    for (unsigned type : row.types)
      if (type && type == itemType) return row.order;
  return kStance[sizeof(kStance) / sizeof(kStance[0]) - 1].order;
}

// A zero letter and an unknown letter differ: the first gives a real sequence id to try, the
// second gives 0.
uint32_t UiCharModelStanceSequence(char letter) {
  if (!letter) return UI_CHAR_MODEL_SEQUENCE_NONE;
  for (const LetterId& l : kLetters)
    if (l.letter == letter) return l.id;
  return 0;
}

// Plays the first sequence in the item type's order that the model has. An item of type 5 tries b,
// then s, then w and so on; if nothing is found, index 0 is played.
void UiCharModelPlayStance(HModel model, uint32_t item, bool stanceFlag) {
  ASSERT(model);
  if (!model) return;
  unsigned type = UI_CHAR_MODEL_TYPE_NONE;
  if (item && ItemCliValidate(item)) type = ItemCliGetData(item)->type;
  const char* order = UiCharModelStanceOrder(type);
  uint32_t index = 0;
  // Runs over the zero padding on purpose: after the seven letters it asks for
  // UI_CHAR_MODEL_SEQUENCE_NONE as a last choice.
  for (unsigned i = 0; i < kOrderChars; ++i) {
    uint32_t count = 0, first = 0;
    ModelFindSequence(model, UiCharModelStanceSequence(order[i]), &count, &first);
    if (count) {
      index = first;
      break;
    }
  }
  ModelPlaySequenceIndex(model, index, stanceFlag ? kPlayFlagsBlend : kPlayFlags);
}

void UiCharModelSetItemSlot(HCompositePlayer composite, HModel model, const uint32_t items[9],
                            const uint32_t* colours, unsigned slot, uint32_t flags) {
  if (slot >= UI_CHAR_MODEL_SLOTS) return;
  // The suppressing flags win over the item list, so the slot is cleared even when items names
  // something for it.
  if (((flags & UI_CHAR_MODEL_NO_SLOT4) && slot == 4) ||
      ((flags & UI_CHAR_MODEL_NO_SLOT7) && slot == 7) ||
      ((flags & UI_CHAR_MODEL_NO_SLOT8) && slot == 8)) {
    CompositeSetSlotItem(composite, slot, 0, 0);
    return;
  }
  // Slots 2 to 8 depend only on their own entry. Slots 0 and 1 affect each other, so a change to
  // either one sets both below.
  if (slot > 1) {
    CompositeSetSlotItem(composite, slot, KnownOrZero(items[slot]),
                         uint16_t(colours ? colours[slot] : 0));
    return;
  }
  const uint32_t main = KnownOrZero(items[0]);
  const uint32_t off = KnownOrZero(items[1]);
  const bool stance = flags & UI_CHAR_MODEL_STANCE_BLEND;
  // A two-handed main item empties the off hand whatever items[1] holds, and also when the call
  // was made for slot 1.
  if (main && (ItemCliGetData(main)->flags & UI_CHAR_MODEL_ITEM_TWO_HANDED)) {
    CompositeSetSlotItem(composite, 1, 0, 0);
    CompositeSetSlotItem(composite, 0, main, uint16_t(colours ? colours[0] : 0));
    if (model) UiCharModelPlayStance(model, main, stance);
    return;
  }
  CompositeSetSlotItem(composite, 1, off, uint16_t(colours ? colours[1] : 0));
  CompositeSetSlotItem(composite, 0, main, uint16_t(colours ? colours[0] : 0));
  if (!model) return;
  // For slot 1 the off hand's stance is requested first and the main hand's after it, so the main
  // hand has the last word. With an empty main hand the off hand's stance stands.
  UiCharModelPlayStance(model, slot == 0 ? main : off, stance);
  if (slot == 1 && main) UiCharModelPlayStance(model, main, stance);
}

void UiCharLightAcquire() {
  s_light.materialMode = ModelGetMaterialMode();
  // The old count is tested, so only the step from 0 to 1 creates anything.
  if (s_light.refs++) return;
  s_light.zone = GrLightZoneCreate(1);
  // A nonzero material mode halves the light: the first row's intensity 0.347 becomes 0.1735, and
  // the secondary colour gets the same factor.
  const float s = s_light.materialMode ? 0.5f : 1.0f;
  for (unsigned i = 0; i < 2; ++i) {
    const LightRow& row = kLights[i];
    HGrLight light = GrLightCreateInZone(s_light.zone, 0, row.colour, row.intensity * s);
    s_light.lights[i] = light;
    // A light that could not be created stays null in its place, and the release skips it.
    if (!light) continue;
    GrLightSetSecondaryColor(light, row.second, s);
    GrLightSetDirection(light, row.direction, 0);
  }
}

void UiCharLightRelease() {
  ASSERTMSG(s_light.refs, "s_charLightRefCount");
  // Returning here keeps the unsigned count from wrapping below 0 on an unmatched release.
  if (!s_light.refs) return;
  if (--s_light.refs) return;
  // Iterates by reference so that the stored handles themselves become null. The lights are closed
  // before the zone they were created in.
  for (HGrLight& light : s_light.lights) {
    if (light) HandleClose(light);
    light = nullptr;
  }
  if (s_light.zone) HandleClose(s_light.zone);
  s_light.zone = nullptr;
}

void UiCharLightApply(uint32_t count, const HGrModel* models) {
  ASSERTMSG(s_light.refs, "s_charLightRefCount");
  ASSERTMSG(count && models, "count && models");
  // Without a reference there is no zone to assign, so the caller must hold one before lighting
  // its models.
  if (!s_light.refs || !count || !models) return;
  GrModelsSetLightZone(count, models, s_light.zone);
}

HGrLightZone UiCharLightGetZone() { return s_light.zone; }
uint32_t UiCharLightGetRefCount() { return s_light.refs; }
