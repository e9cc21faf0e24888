// Helpers shared by the controls: the coded-text array (a coded string with
// its decoded text), a flat colour rectangle, and the one-line senders'
// helpers that check their arguments before sending.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frame.h"

// A control's text: one array of 16-bit characters holding the coded string
// and its 0, then the decoded text and its 0. The decoded start is -1 while an
// answer is awaited, 0 for a literal text (the text is its own decoded form)
// or the coded string's count with its 0 once decoded.
//
// Only the answer to the latest request is taken: the array keeps that
// request's key and ignores a message 54 with another key, or one that comes
// when no answer is awaited. So an answer for a replaced string, or one in the
// language before a change, never replaces the current text.
class CtlCodedText {
 public:
  CtlCodedText() : m_chars(64) {}
  CtlCodedText(const CtlCodedText&) = delete;
  CtlCodedText& operator=(const CtlCodedText&) = delete;

  // Stores a copy of the coded string (null: empty), awaits its answer and asks
  // FrameDecodeText with key. The answer may arrive inside the call: the
  // control's state must already reach this array.
  void SetCoded(FrameId frameId, const wchar* coded, uint32_t key);
  // Stores a literal text (null: empty); no answer is awaited.
  void SetLiteral(const wchar* text);
  // Empties the text; no answer is awaited.
  void Clear();

  // The coded string, or the literal text ("" when empty).
  const wchar* Coded() const;
  // The decoded text ("" while awaited), or the literal text.
  const wchar* Decoded() const;
  bool IsLiteral() const { return m_start == 0; }
  bool IsAwaited() const { return m_start < 0; }
  bool IsEmpty() const { return m_chars.Count() <= 1; }
  int32_t DecodedStart() const { return m_start; }
  uint32_t Key() const { return m_key; }

  // Message 54: takes the answer when it is awaited and carries the latest
  // request's key (cutting back to the coded string, then appending it).
  // Returns true when taken.
  bool OnDecoded(const FrameMsgDecodedText* msg);
  // Message 64: a coded string is asked again with key (the change's flag) and
  // its decoded text is empty meanwhile. Returns true when asked again (false
  // for a literal or empty text).
  bool OnLanguage(FrameId frameId, uint32_t key);
  // The same, with message 64's record (its flag is the key).
  bool OnLanguageMessage(FrameId frameId, const FrameMsgLanguage* msg) {
    return OnLanguage(frameId, uint32_t(msg->flag));
  }

 private:
  void Store(const wchar* text);
  void Ask(FrameId frameId, uint32_t key);
  TArray<wchar> m_chars;
  int32_t m_start = 0;
  uint32_t m_key = 0;
};

// Adds a flat rectangle of colour argb to the frame's content layer (during
// its paint or a draw-element request). Returns the model (the layer's
// reference); with outModel the caller also receives its own reference.
HGrModel CtlAddColorRect(FrameId frameId, const FrameRect& rect, uint32_t argb, uint32_t layer,
                         HGrModel* outModel = nullptr);

// Helpers of the one-line senders. Each asserts the frame id ("frameId").
inline uintptr_t CtlSend(FrameId frameId, uint32_t msgId, uintptr_t value = 0,
                         void* reply = nullptr) {
  ASSERTMSG(frameId, "frameId");
  return FrameSendMessage(frameId, msgId, reinterpret_cast<void*>(value), reply);
}
inline uintptr_t CtlSendPtr(FrameId frameId, uint32_t msgId, const void* ptr,
                            void* reply = nullptr) {
  ASSERTMSG(frameId, "frameId");
  return FrameSendMessage(frameId, msgId, const_cast<void*>(ptr), reply);
}
// Sends msgId with value and returns the 32-bit reply word (0 when unanswered).
inline uint32_t CtlQueryWord(FrameId frameId, uint32_t msgId, uintptr_t value = 0) {
  uint32_t reply = 0;
  CtlSend(frameId, msgId, value, &reply);
  return reply;
}
// Sends msgId with value and returns the reply record (value-initialised first).
template <class T>
T CtlQuery(FrameId frameId, uint32_t msgId, uintptr_t value = 0) {
  T reply{};
  CtlSend(frameId, msgId, value, &reply);
  return reply;
}
// Asserts a required pointer argument of a sender with the sender's text
// ("codedText", "text", ...): CTL_ASSERT_ARG(text).
#define CTL_ASSERT_ARG(arg) ASSERTMSG((arg), #arg)
