// The multi-line markup text control (CtlTextMlProc): a coded string decoded
// by the frame system, optionally offered to the parent for rewriting, and laid
// out with the markup engine (ctltextml_engine.h). Plain text is drawn on
// content layer 6; each line piece of a link becomes a text-button child
// (child code 2), each image an image child (code 1 inside a link, else 0). A
// click on a link piece or a linked image is reported to the parent with the
// link's id. The control has no base class and consumes every message.
//
// Links are only reported: nothing here opens or follows one.
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlshared.h"
#include "engine/controls/ctltextml_engine.h"
#include "engine/frame/frame.h"

struct HandleRec;
using HGrMaterial = HandleRec*;

enum : uint32_t {
  CTL_TEXTML_STYLE_SINGLE_LINE = 0x2000,  // every run is laid out on one line
  CTL_TEXTML_STYLE_REPORT_LINKS =
      0x4000,                            // links neither drawn nor clickable; listed after decoding
  CTL_TEXTML_STYLE_LINK_PRESS = 0x8000,  // link buttons click on press
};

enum : uint32_t {
  CTL_TEXTML_MSG_COMMIT_TEXT = 70,            // none: decode again so the filter runs again
  CTL_TEXTML_MSG_GET_LINK_TEXT = 71,          // const CtlTextMlLinkQuery*; reply wchar buffer
  CTL_TEXTML_MSG_GET_LINK_PARAM = 72,         // const CtlTextMlLinkQuery*; reply wchar buffer
  CTL_TEXTML_MSG_GET_DECODED_TEXT = 73,       // reply TArray<wchar>*
  CTL_TEXTML_MSG_GET_CODED_TEXT = 74,         // reply TArray<wchar>*
  CTL_TEXTML_MSG_SET_LINK_COLOR = 75,         // const uint32_t* ARGB
  CTL_TEXTML_MSG_SET_LINK_FLAGS = 76,         // value: the link buttons' text flags
  CTL_TEXTML_MSG_SET_HOVER_COLOR = 77,        // const uint32_t* ARGB
  CTL_TEXTML_MSG_SET_TEXT_COLOR = 78,         // const uint32_t* ARGB (0: the text style's)
  CTL_TEXTML_MSG_SET_FILTER = 79,             // value: nonzero offers every decoded text (8)
  CTL_TEXTML_MSG_SET_TEXT_EFFECTS = 80,       // value: base text effect flags
  CTL_TEXTML_MSG_SET_CODED_TEXT = 82,         // const wchar* coded text
  CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES = 83,  // const CtlTextMlCodedTextImages*
};

enum : uint32_t {
  CTL_TEXTML_NOTIFY_LINKS = 6,    // value: const CtlTextMlLinkList*
  CTL_TEXTML_NOTIFY_CLICKED = 7,  // value: the link id; data: the child's notification data
  CTL_TEXTML_NOTIFY_FILTER = 8,  // data: TArray<wchar>* holding the decoded text (may be rewritten)
  CTL_TEXTML_NOTIFY_DECODED = 9,  // value: the decode key
};

// The base style's initial link colours and link button flags.
constexpr uint32_t CTL_TEXTML_LINK_COLOR = 0xFF64BEEB;
constexpr uint32_t CTL_TEXTML_LINK_HOVER_COLOR = 0xFF78D2FF;
constexpr uint32_t CTL_TEXTML_LINK_FLAGS = 256;

// Messages 71 and 72.
struct CtlTextMlLinkQuery {
  uint32_t linkId;
  uint32_t bufferSize;  // characters, with the 0
};

// Message 83.
struct CtlTextMlCodedTextImages {
  const wchar* codedText;
  uint32_t imageCount;
  const wchar* const* imageFilenames;
};

// Notification 6: one entry per run of link text (a link split by a tag gives
// several entries with its id). Valid during the notification only.
struct CtlTextMlLink {
  uint32_t linkId;
  wchar* text;  // the run's characters, 0-terminated
};
struct CtlTextMlLinkList {
  const CtlTextMlLink* links;  // null when there are none
  uint32_t count;
};

namespace CtlTextMl {
// The user data of a link's text-button child (its address): the link's id and
// "text=" value. The records come from a process-wide block pool and live as
// long as their buttons' layout.
struct AnchorParam {
  uint32_t linkId;
  wchar linkText[CTL_TEXTML_TEXT_CHARS];
};
// Records taken from the pool and not yet returned (tests).
unsigned AnchorParamLiveCount();
}  // namespace CtlTextMl

uintptr_t CtlTextMlProc(const FrameMsgHeader* hdr, void* param, void* reply);

// Reads an image file (a path or a file-id path) as a one-layer material:
// texture flags 48, texture operation 7, layer value 410, material flags 992.
// The material holds the only texture reference. A file that cannot be made
// into a texture or material is fatal ("texture", "material").
HGrMaterial CtlTextMlMaterialFromFile(const wchar* filename);

inline void CtlTextMlCommitText(FrameId ctl) { CtlSend(ctl, CTL_TEXTML_MSG_COMMIT_TEXT); }
inline void CtlTextMlGetLinkText(FrameId ctl, uint32_t linkId, wchar* buffer, uint32_t bufferSize) {
  CTL_ASSERT_ARG(buffer);
  CtlTextMlLinkQuery query{linkId, bufferSize};
  CtlSendPtr(ctl, CTL_TEXTML_MSG_GET_LINK_TEXT, &query, buffer);
}
inline void CtlTextMlGetLinkParam(FrameId ctl, uint32_t linkId, wchar* buffer,
                                  uint32_t bufferSize) {
  CTL_ASSERT_ARG(buffer);
  CtlTextMlLinkQuery query{linkId, bufferSize};
  CtlSendPtr(ctl, CTL_TEXTML_MSG_GET_LINK_PARAM, &query, buffer);
}
inline void CtlTextMlGetDecodedText(FrameId ctl, TArray<wchar>* decodedText) {
  CTL_ASSERT_ARG(decodedText);
  CtlSend(ctl, CTL_TEXTML_MSG_GET_DECODED_TEXT, 0, decodedText);
}
inline void CtlTextMlGetCodedText(FrameId ctl, TArray<wchar>* codedText) {
  CTL_ASSERT_ARG(codedText);
  CtlSend(ctl, CTL_TEXTML_MSG_GET_CODED_TEXT, 0, codedText);
}
inline void CtlTextMlSetLinkColor(FrameId ctl, const uint32_t* color) {
  CTL_ASSERT_ARG(color);
  CtlSendPtr(ctl, CTL_TEXTML_MSG_SET_LINK_COLOR, color);
}
inline void CtlTextMlSetLinkFlags(FrameId ctl, uint32_t flags) {
  CtlSend(ctl, CTL_TEXTML_MSG_SET_LINK_FLAGS, flags);
}
inline void CtlTextMlSetHoverColor(FrameId ctl, const uint32_t* color) {
  CTL_ASSERT_ARG(color);
  CtlSendPtr(ctl, CTL_TEXTML_MSG_SET_HOVER_COLOR, color);
}
inline void CtlTextMlSetTextColor(FrameId ctl, const uint32_t* color) {
  CTL_ASSERT_ARG(color);
  CtlSendPtr(ctl, CTL_TEXTML_MSG_SET_TEXT_COLOR, color);
}
inline void CtlTextMlSetFilter(FrameId ctl, uintptr_t value) {
  CtlSend(ctl, CTL_TEXTML_MSG_SET_FILTER, value);
}
inline void CtlTextMlSetTextEffects(FrameId ctl, uint32_t flags) {
  CtlSend(ctl, CTL_TEXTML_MSG_SET_TEXT_EFFECTS, flags);
}
inline void CtlTextMlSetCodedText(FrameId ctl, const wchar* codedText) {
  CTL_ASSERT_ARG(codedText);
  CtlSendPtr(ctl, CTL_TEXTML_MSG_SET_CODED_TEXT, codedText);
}
inline void CtlTextMlSetCodedTextImages(FrameId ctl, const wchar* codedText, uint32_t imageCount,
                                        const wchar* const* imageFilenames) {
  CtlTextMlCodedTextImages rec{codedText, imageCount, imageFilenames};
  CtlSendPtr(ctl, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &rec);
}
