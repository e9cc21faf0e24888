/*
 * Makes a text button that opens a web page chosen by a row of a fixed table. The class-info
 * message names the text button as base and hands it the row's caption; creation then stores the
 * row in the frame's own word, and a click finds the URL id through that word and launches it. A
 * later row change updates both the word and the caption. Row numbers are asserted against the
 * table size before they index it.
 */
#include "krz/ui/controls/uictlurl.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "krz/ui/uiapi.h"

namespace {

// --- URL button

constexpr UiCtlUrlInfo s_urlInfo[UI_CTL_URL_ROWS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// The caption handed to the text button as its create parameter: it must
// outlive the scratch encoder until the base's message 9 has copied it.
constexpr unsigned CAPTION_WORDS = 16;
wchar s_caption[CAPTION_WORDS];

// Copies the encoded caption with its terminator into the one shared buffer, so the result holds
// until the next call. At most 15 words and the terminator fit.
const wchar* CodedCaption(uint32_t row) {
  const wchar* coded = TextEncode(s_urlInfo[row].textId);
  const unsigned words = StrLen(coded) + 1;
  ASSERTMSG(words <= CAPTION_WORDS, "words <= CAPTION_WORDS");
  std::memcpy(s_caption, coded, words * sizeof(wchar));
  return s_caption;
}

void AssertRow(uintptr_t row) { ASSERTMSG(row < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)"); }

}  // namespace

const UiCtlUrlInfo& UiCtlUrlGetInfo(uint32_t row) {
  AssertRow(row);
  return s_urlInfo[row];
}

uintptr_t UiCtlUrlProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      AssertRow(info->createParam);
      *info->baseProc = CtlTextBtnProc;
      *info->baseParam = reinterpret_cast<uintptr_t>(CodedCaption(uint32_t(info->createParam)));
      return 0;
    }
    case FRAME_MSG_CREATE:
      ASSERTMSG(hdr->param, "hdr.param");
      *hdr->param = *static_cast<const uintptr_t*>(param);
      // Leaving the switch passes the message on to FrameDefProc, so the text button below gets it
      // too.
      break;
    case FRAME_MSG_NOTIFY_SELF: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->code == CTL_TEXTBTN_NOTIFY_CLICKED && hdr->param) {
        AssertRow(*hdr->param);
        UiLaunchUrl(s_urlInfo[*hdr->param].urlId);
      }
      break;
    }
    case UI_CTL_URL_MSG_SET_ROW: {
      ASSERTMSG(param, "index");
      const uint32_t row = *static_cast<const uint32_t*>(param);
      AssertRow(row);
      if (hdr->param) *hdr->param = row;
      CtlTextBtnSetText(hdr->frameId, CodedCaption(row));
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

