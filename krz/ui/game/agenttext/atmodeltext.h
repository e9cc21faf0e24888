// The floating text over an agent drawn as a text model (AtModelText): the
// coded text and, once decoded, its text in one buffer; the text's first
// line model is the floater's model. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "krz/ui/game/agenttext/atmodelfloat.h"

// The measure box of a decoded text of length characters: (32 x length, 32).
constexpr float AT_MODEL_TEXT_CELL = 32;

class AtModelText : public AtModelFloat {
 public:
  explicit AtModelText(FrameId frame);

  // Reads the create record (0x10000011's AvNoticeFloat) and asks for the
  // text's decoding; a record without a coded text starts at once, without
  // a model.
  void Create(const AvNoticeFloat& record) override;
  // The decoded text (null: none) replaces any decoded earlier; the first
  // arrival places the float. An empty text makes no model: the float then
  // draws nothing and ends with its spline.
  void OnDecoded(const wchar* text);
  // The decoded text, or null before it has arrived.
  const wchar* Decoded() const;

  int32_t textStyle = 0;
  TArray<wchar> buffer;  // coded text, its 0, then the decoded text and its 0
  int32_t mark = -1;     // where the decoded text begins
};

// Create (9), destroy (11) and decoded text (54); everything else goes to
// AtModelFloatFrameProc.
uintptr_t AtModelTextFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
