// The character model of the character screens: one character standing outside
// the world (a player composite built from an appearance word, dressed with
// items, animated with idle sequences and faded in and out). Reference
// counted: it starts at 0, every holder adds a reference and the last Release
// destroys it. Interactive thread only; the count itself is atomic because the
// selection screen and the pregame scene share models.
//
// Every member is defined out of line in one object file, so that tests link a
// recording form instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/rtl/array.h"

struct HandleRec;
using HGrModel = HandleRec*;

constexpr unsigned UI_CH_MODEL_SEQUENCE_SLOTS = 7;
constexpr unsigned UI_CH_MODEL_ITEM_SLOTS = 9;
// The idle sequence (name hash) of sequence slot 1, the fallback of every empty slot.
constexpr uint32_t UI_CH_MODEL_SEQUENCE_IDLE = 0x8985FC38;

class UiChModel {
 public:
  UiChModel();
  virtual ~UiChModel();
  UiChModel(const UiChModel&) = delete;
  UiChModel& operator=(const UiChModel&) = delete;

  void AddRef();
  // Drops one reference; the last one destroys the model.
  void Release();
  uint32_t GetRefCount() const;

  // Stores the packed appearance word and rebuilds the composite when needed.
  void SetAppearance(uint32_t appearance);
  // position, forward: 3 floats each.
  void SetPlacement(const float* position, const float* forward);
  // Replaces the name-hash list of a sequence slot (below UI_CH_MODEL_SEQUENCE_SLOTS).
  void SetSequences(unsigned slot, unsigned count, const uint32_t* hashes);
  // The next update starts the animation at a random time.
  void RandomizeStart();
  // Makes this model the composite system's focus model.
  void MakeCurrent();
  void SetItem(uint32_t compositeId, uint32_t colour, uint32_t flags);
  // An item id (or 0) for an equipment slot 0..8.
  void SetItemSlot(uint32_t item, unsigned slot);
  void ClearItems();
  // The chapter's starter armour in a colour (a creation colour, else a random one).
  void DressStarter(unsigned chapter, uint32_t colour);
  // Links the model of a composite's file to the character's model.
  void Link(uint32_t compositeId);
  void SetEffectShown(bool shown);
  // Fades and animates by seconds and appends the rendered models to out.
  void Update(float seconds, TArray<HGrModel>* out);
  // Appends the last render's models.
  void CollectModels(TArray<HGrModel>* out);
  // The action points of a key (3 floats per point), when the model is loaded.
  void GetActionPoints(uint32_t key, TArray<float>* positions, TArray<float>* directions);
  // The heights at the two extreme body scales and the current height; all 0
  // without a loaded, rendered model.
  void MeasureScaleRange(float heights[2], float* height);
  // The model's scale, 1 without a model.
  float GetScale() const;

 private:
  std::atomic<uint32_t> m_refs{0};
  uint32_t m_appearance = 0;
  uint32_t m_effectShown = 0;
  uint32_t m_itemSlots[UI_CH_MODEL_ITEM_SLOTS] = {};
  float m_position[3] = {0, 0, 0};
  float m_forward[3] = {0, 1, 0};
};
