// The pregame character model: a player composite built from an appearance
// word, dressed with items, animated with randomly chosen idle sequences and
// faded in and out.
#include "krz/ui/char/uichmodel.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/gr/grmodel.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/ui/uicharmodel.h"

namespace {

// Set by MakeCurrent and cleared by the destructor of the model it points to; it holds no
// reference of its own.
UiChModel* s_current = nullptr;

// Opacity units per second of a fade.
constexpr float kFadeRate = 4.0f;
// The random start lies within the first (kStartSteps × kStartUnit) of the sequence.
constexpr uint32_t kStartSteps = 50;
constexpr float kStartUnit = 0.01f;
// The appearance slot of the body scale and its extremes.
constexpr unsigned kSlotBodyScale = 5;
constexpr int32_t kBodyScaleLow = -8, kBodyScaleHigh = 7;
constexpr unsigned kSlotProfession = 3;
constexpr unsigned kStarterTypes = 4;

struct DefaultSlot {
  unsigned slot;
  uint32_t hash;
};
// Slots 0 and 2 have no entry, so they start empty and PlaySequence falls back to slot 1 for them.
const DefaultSlot kDefaultSequences[] = {
    {1, UI_CH_MODEL_SEQUENCE_IDLE}, {3, 0x7F6FAA22}, {4, 0xC2420D5A}, {5, 0xD0EB63A4},
    {6, 0x372E7A83},
};

void CloseAll(TArray<HGrModel>* models) {
  for (HGrModel model : *models) HandleClose(model);
  models->Clear();
}

}  // namespace

UiChModel::UiChModel() {
  for (const DefaultSlot& d : kDefaultSequences) m_sequences[d.slot].Add(d.hash);
}

// Runs from the last Release, when the count is 0. The linked model is taken off the character
// while both handles are still open, because ModelUnlink needs both and the link id is read from
// the linked one.
UiChModel::~UiChModel() {
  ASSERTMSG(m_refs.load() == 0, "!m_refs");
  CloseAll(&m_models);
  if (m_linked) {
    if (m_model) ModelUnlink(m_model, ModelGetLinkId(m_linked), m_linked);
    HandleClose(m_linked);
  }
  if (m_composite) HandleClose(m_composite);
  if (m_model) HandleClose(m_model);
  if (s_current == this) s_current = nullptr;
}

void UiChModel::AddRef() { m_refs.fetch_add(1); }

// fetch_sub returns the count from before the subtraction, so just one caller sees 1 and deletes,
// even if two threads release together. After that the object must not be touched.
void UiChModel::Release() {
  const uint32_t before = m_refs.fetch_sub(1);
  ASSERTMSG(before > 0, "m_refs");
  if (before == 1) delete this;
}

uint32_t UiChModel::GetRefCount() const { return m_refs.load(); }

UiChModel* UiChModel::GetCurrent() { return s_current; }

// Offers the word to the existing composite first; if that accepts it, the model, its sequence and
// its time stay as they are. Otherwise composite and model are replaced, and placement, linked
// model and effect are applied again to the new model.
void UiChModel::SetAppearance(uint32_t appearance) {
  m_appearance = appearance;
  float scale = 1;
  if (m_composite && CompositeSetAppearance(m_composite, appearance, &scale)) return;

  const bool hadModel = m_model != nullptr;
  // Read before the rebuild, because PlaySequence sets m_time to 0.
  const float oldTime = m_time;
  // The linked model outlives the rebuild: it comes off the old model before that handle is closed
  // and is linked to the new one below.
  if (m_linked && m_model) ModelUnlink(m_model, ModelGetLinkId(m_linked), m_linked);
  if (m_composite) HandleClose(m_composite);
  if (m_model) HandleClose(m_model);
  m_model = nullptr;
  m_composite = CompositeCreatePlayer(0, 0, appearance, m_position, &m_model, &scale);
  // The old composite handle has just been closed, so the focus has to move to the new one.
  if (s_current == this) CompositeSetControlledPlayer(m_composite);
  if (m_model) {
    PlaySequence(1, hadModel ? uint32_t(MODEL_PLAY_NO_BLEND) : 0u);
    if (hadModel) {
      // Continue where the old model stood.
      ModelRender(m_model, oldTime, nullptr, 0);
      m_time = oldTime;
    }
    ModelSetPositionForward(m_model, m_position, m_forward);
    if (m_linked) ModelLink(m_model, ModelGetLinkId(m_linked), m_linked, 0);
    if (m_effectShown) ModelAddEffect(m_model, UI_CH_MODEL_EFFECT);
  }
  // These handles came from the old model's render. CollectModels answers nothing until the next
  // Update draws the new model.
  CloseAll(&m_models);
}

void UiChModel::SetPlacement(const float* position, const float* forward) {
  for (unsigned i = 0; i < 3; ++i) {
    m_position[i] = position[i];
    m_forward[i] = forward[i];
  }
  if (m_model) ModelSetPositionForward(m_model, m_position, m_forward);
}

// Copies the hashes and leaves the running sequence alone until PlaySequence is called. With count
// 0 the pointer is not read and the slot becomes empty.
void UiChModel::SetSequences(unsigned slot, unsigned count, const uint32_t* hashes) {
  ASSERTMSG(slot < UI_CH_MODEL_SEQUENCE_SLOTS, "slot < SEQUENCE_SLOTS");
  if (slot >= UI_CH_MODEL_SEQUENCE_SLOTS) return;
  TArray<uint32_t>& list = m_sequences[slot];
  list.Clear();
  for (unsigned i = 0; i < count; ++i) list.Add(hashes[i]);
}

// Chooses twice at random: first a hash from the slot's list, then one of the model's sequences
// with that hash. Also resets the animation time and stores the chosen sequence's length, which
// the random start in Update scales by.
void UiChModel::PlaySequence(unsigned slot, uint32_t flags) {
  if (!m_model || slot >= UI_CH_MODEL_SEQUENCE_SLOTS) return;
  // Slot 1 may itself have been emptied by SetSequences; then the constant idle hash is used.
  const uint32_t fallback = m_sequences[1].Count() ? m_sequences[1][0] : UI_CH_MODEL_SEQUENCE_IDLE;
  const TArray<uint32_t>& list = m_sequences[slot];
  const uint32_t* hashes = list.Count() ? list.Data() : &fallback;
  const unsigned hashCount = list.Count() ? list.Count() : 1;
  const uint32_t hash = hashes[RandomGet() % hashCount];
  uint32_t count = 0, first = 0;
  ModelFindSequence(m_model, hash, &count, &first);
  // With first 4 and count 2 this picks index 4 or 5. A count of 0 gives index 0 and avoids a
  // modulo by zero.
  m_variant = count ? first + RandomGet() % count : 0;
  m_time = 0;
  MdlSequenceQuery query = {};
  ModelQuerySequence(m_model, m_variant, &query);
  m_length = query.length;
  ModelPlaySequenceIndex(m_model, m_variant, flags);
}

void UiChModel::RandomizeStart() { m_flags |= 1; }

void UiChModel::MakeCurrent() {
  CompositeSetControlledPlayer(m_composite);
  s_current = this;
}

void UiChModel::SetItem(uint32_t compositeId, uint32_t colour, uint32_t flags) {
  // Without a composite of its own the composite module would dress the
  // controlled player.
  if (m_composite) CompositeSetItem(m_composite, compositeId, colour, flags);
}

// The item is stored even without a model. The whole array is passed along with the changed slot,
// because dressing one slot can affect another: a weapon in slot 0 may empty slot 1.
void UiChModel::SetItemSlot(uint32_t item, unsigned slot) {
  if (slot >= UI_CH_MODEL_ITEM_SLOTS) return;
  m_itemSlots[slot] = item;
  if (!m_composite || !m_model) return;
  UiCharModelSetItemSlot(m_composite, m_model, m_itemSlots, nullptr, slot, 0);
}

void UiChModel::ClearItems() {
  if (m_composite) CompositeClearItems(m_composite);
}

// Clears the old items before the range check, so a chapter or profession outside the table leaves
// the character undressed. The profession is read from m_appearance, so SetAppearance has to come
// first.
void UiChModel::DressStarter(unsigned chapter, uint32_t colour) {
  ClearItems();
  bool creationColour = false;
  for (unsigned i = 0; i < CONST_CREATION_COLORS; ++i)
    creationColour = creationColour || ConstCreationColorGet(i) == colour;
  if (!creationColour) colour = ConstCreationColorGet(RandomGet() % CONST_CREATION_COLORS);
  const uint32_t profession = CharCliAppearanceDecodeSlot(kSlotProfession, m_appearance);
  // The chapter and the appearance come from a server's summary: the starter
  // table has chapters 1..5 and professions 0..10 only.
  if (chapter < 1 || chapter > MISSION_CHAPTER_COUNT || profession >= CONST_CHAR_PROFESSIONS) {
    LogMsgOnceA(2, __FILE__, __LINE__, "UiChModel: no starter armour for chapter %u, profession %u",
                chapter, profession);
    return;
  }
  for (unsigned type = 0; type < kStarterTypes; ++type) {
    uint32_t flags = 0;
    const uint32_t item = ConstItemGetStarter(chapter, profession, type, &flags);
    if (item) SetItem(item, colour, flags);
  }
}

// Removes the old linked model before trying the new one, so a failed load or link leaves none.
// Until the link succeeds the new handle is local and must be closed on failure.
void UiChModel::Link(uint32_t compositeId) {
  if (!m_model) return;
  if (m_linked) {
    ModelUnlink(m_model, ModelGetLinkId(m_linked), m_linked);
    HandleClose(m_linked);
    m_linked = nullptr;
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(compositeId, path);
  HModel linked = ModelCreate(path, m_position, 0, nullptr);
  if (!linked) return;
  if (!ModelIsLoaded(linked) || !ModelLink(m_model, ModelGetLinkId(linked), linked, 0)) {
    HandleClose(linked);
    return;
  }
  m_linked = linked;
}

void UiChModel::SetEffectShown(bool shown) {
  // Acts on a change only, so the effect is not added twice. Without a model the flag is just
  // stored, and SetAppearance adds the effect once a model exists.
  if (m_model && uint32_t(shown) != m_effectShown) {
    if (shown)
      ModelAddEffect(m_model, UI_CH_MODEL_EFFECT);
    else
      ModelRemoveEffect(m_model, UI_CH_MODEL_EFFECT);
  }
  m_effectShown = shown;
}

// Drops the previous render, moves the opacity, advances the time and renders unless fully
// transparent. The new render is kept for CollectModels and MeasureScaleRange.
void UiChModel::Update(float seconds, TArray<HGrModel>* out) {
  CloseAll(&m_models);
  if (!m_model) return;
  if (m_opacity != m_targetOpacity) {
    const float step = kFadeRate * seconds;
    // Snapping to the target prevents overshoot and makes the exact comparison with 0 below work.
    // With 0.1 s updates the step is 0.4, so a fade from 1 to 0 goes 0.6, 0.2, 0.
    if (std::fabs(m_targetOpacity - m_opacity) <= step)
      m_opacity = m_targetOpacity;
    else
      m_opacity += m_targetOpacity > m_opacity ? step : -step;
    ModelSetOpacity(m_model, uint32_t(std::lround(m_opacity * 255)));
  }
  m_time += seconds;
  if (m_opacity == 0) return;
  float step = seconds;
  if (m_flags & 1) {
    m_flags &= ~1u;
    // The factor runs from 0 to 0.49, so a 4 s sequence starts at 1.96 s at the latest. The flag
    // is cleared only when something is drawn, so a hidden model keeps its random start for later.
    step = float(RandomGet() % kStartSteps) * kStartUnit * m_length;
    m_time = step;
  }
  ModelRenderList list;
  ModelRender(m_model, step, &list, 0);
  for (HGrModel model : list) {
    // m_models holds a duplicate of its own, which CloseAll closes later.
    m_models.Add(HandleDuplicate(model));
    if (out) out->Add(model);
  }
}

void UiChModel::CollectModels(TArray<HGrModel>* out) {
  for (HGrModel model : m_models) out->Add(model);
}

void UiChModel::GetActionPoints(uint32_t key, TArray<float>* positions,
                                TArray<float>* directions) {
  if (m_model && ModelIsLoaded(m_model)) ModelGetActionPoints(m_model, key, positions, directions);
}

// Tries both extreme body scales on the composite to learn their scale factors, then measures the
// models of the last Update, so an Update must come first.
void UiChModel::MeasureScaleRange(float heights[2], float* height) {
  heights[0] = heights[1] = 0;
  *height = 0;
  if (!m_composite || !m_model || !ModelIsLoaded(m_model) || !m_models.Count()) return;
  const uint32_t mask = CharCliAppearanceEncodeSlot(kSlotBodyScale, 0xFFFFFFFFu);
  float factors[2] = {1, 1};
  const int32_t extremes[2] = {kBodyScaleLow, kBodyScaleHigh};
  for (unsigned i = 0; i < 2; ++i) {
    const uint32_t word = (m_appearance & ~mask) |
                          CharCliAppearanceEncodeSlot(kSlotBodyScale, uint32_t(extremes[i]));
    CompositeSetAppearance(m_composite, word, &factors[i]);
  }
  float scale = 1;
  // The trial words changed the composite but not m_appearance, so this puts the real appearance
  // back.
  CompositeSetAppearance(m_composite, m_appearance, &scale);
  float radius = 0, lowest = 0, highest = 0;
  GrBoundMeasureModels(m_models.Count(), m_models.Data(), {0, 0}, &radius, &lowest, &highest);
  const float current = highest > lowest ? highest - lowest : 0;
  const float modelScale = ModelGetScale(m_model);
  *height = current;
  // Dividing by the current scale gives the height at scale 1. A height of 42 at scale 1.05 is 40
  // there, so factors 0.97 and 1.13 give 38.8 and 45.2.
  for (unsigned i = 0; i < 2; ++i)
    heights[i] = modelScale > 0 ? factors[i] * (current / modelScale) : 0;
}

float UiChModel::GetScale() const { return m_model ? ModelGetScale(m_model) : 1.0f; }
