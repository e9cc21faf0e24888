// Least form of the character model until the character screens build it: it
// counts its references and answers the defaults (scale 1, measures 0, no
// action points, no models). Replace this file with the real model.
#include "base/rtl/assert.h"
#include "krz/ui/char/uichmodel.h"

UiChModel::UiChModel() = default;

UiChModel::~UiChModel() { ASSERTMSG(m_refs.load() == 0, "!m_refs"); }

void UiChModel::AddRef() { m_refs.fetch_add(1); }

void UiChModel::Release() {
  const uint32_t before = m_refs.fetch_sub(1);
  ASSERTMSG(before > 0, "m_refs");
  if (before == 1) delete this;
}

uint32_t UiChModel::GetRefCount() const { return m_refs.load(); }

void UiChModel::SetAppearance(uint32_t appearance) { m_appearance = appearance; }

void UiChModel::SetPlacement(const float* position, const float* forward) {
  for (unsigned i = 0; i < 3; ++i) {
    m_position[i] = position[i];
    m_forward[i] = forward[i];
  }
}

void UiChModel::SetSequences(unsigned slot, unsigned, const uint32_t*) {
  ASSERTMSG(slot < UI_CH_MODEL_SEQUENCE_SLOTS, "slot < SEQUENCE_SLOTS");
}

void UiChModel::RandomizeStart() {}
void UiChModel::MakeCurrent() {}
void UiChModel::SetItem(uint32_t, uint32_t, uint32_t) {}

void UiChModel::SetItemSlot(uint32_t item, unsigned slot) {
  if (slot < UI_CH_MODEL_ITEM_SLOTS) m_itemSlots[slot] = item;
}

void UiChModel::ClearItems() {}
void UiChModel::DressStarter(unsigned, uint32_t) {}
void UiChModel::Link(uint32_t) {}
void UiChModel::SetEffectShown(bool shown) { m_effectShown = shown; }
void UiChModel::Update(float, TArray<HGrModel>*) {}
void UiChModel::CollectModels(TArray<HGrModel>*) {}
void UiChModel::GetActionPoints(uint32_t, TArray<float>*, TArray<float>*) {}

void UiChModel::MeasureScaleRange(float heights[2], float* height) {
  heights[0] = heights[1] = 0;
  *height = 0;
}

float UiChModel::GetScale() const { return 1.0f; }
