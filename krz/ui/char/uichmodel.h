// The character model of the character screens: one character standing outside
// the world (a player composite built from an appearance word, dressed with
// items, animated with idle sequences and faded in and out). Reference
// counted: it starts at 0, every holder adds a reference and the last Release
// destroys it. Interactive thread only; the count itself is atomic because the
// selection screen and the pregame scene share models.
//
// One model is "current": the one whose composite the composite module treats
// as the pregame's focus (MakeCurrent); it hands a rebuilt composite over and
// clears the pointer when it is destroyed.
//
// Every member is defined out of line in one object file, so that tests link a
// recording form instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/rtl/array.h"

struct HandleRec;
using HGrModel = HandleRec*;
using HModel = HandleRec*;
using HCompositePlayer = HandleRec*;

constexpr unsigned UI_CH_MODEL_SEQUENCE_SLOTS = 7;
constexpr unsigned UI_CH_MODEL_ITEM_SLOTS = 9;
// The idle sequence (name hash) of sequence slot 1, the fallback of every empty slot.
constexpr uint32_t UI_CH_MODEL_SEQUENCE_IDLE = 0x8985FC38;
// The model effect shown on the selected character.
constexpr uint32_t UI_CH_MODEL_EFFECT = 4;
// The action point a portrait looks at.
constexpr uint32_t UI_CH_MODEL_POINT_HEAD = 39456;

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
  // Plays a random variant of a random hash of the slot (an empty slot uses
  // the first hash of slot 1).
  void PlaySequence(unsigned slot, uint32_t flags);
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

  // The model that is current, or null.
  static UiChModel* GetCurrent();
  // Tests: the character's model, its linked model, its opacity, animation
  // time and sequence length.
  HModel GetModel() const { return m_model; }
  HModel GetLinkedModel() const { return m_linked; }
  float GetOpacity() const { return m_opacity; }
  void SetTargetOpacity(float opacity) { m_targetOpacity = opacity; }
  float GetAnimationTime() const { return m_time; }
  float GetSequenceLength() const { return m_length; }

 private:
  std::atomic<uint32_t> m_refs{0};
  uint32_t m_appearance = 0;
  uint32_t m_effectShown = 0;
  uint32_t m_itemSlots[UI_CH_MODEL_ITEM_SLOTS] = {};
  float m_position[3] = {0, 0, 0};
  float m_forward[3] = {0, 1, 0};
  HCompositePlayer m_composite = nullptr;
  uint32_t m_flags = 0;
  TArray<HGrModel> m_models;
  HModel m_linked = nullptr;
  HModel m_model = nullptr;
  float m_targetOpacity = 1.0f;
  float m_opacity = 1.0f;
  TArray<uint32_t> m_sequences[UI_CH_MODEL_SEQUENCE_SLOTS];
  float m_time = 0;
  float m_length = 0;
  uint32_t m_variant = 0;
};
