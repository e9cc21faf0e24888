/*
 * Prepares what the chat window tests need before a window exists, and reads back what a button
 * draws. GmChatTestUseStrings points the text context at string files that StringDir writes from
 * ChatTexts on first use, so later calls in the process share one directory.
 * GmChatTestButtonCaption and CaptionProc meet in g_caption: the frame system calls the procedure
 * during a repaint, and the helper returns what it left there. The form and art helpers depend on
 * none of this.
 */
#include "krz/ui/game/gmchat_testutil.h"

#include <map>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "krz/ui/game/gmchat.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kStringsPerFile = 1024;

const std::map<uint32_t, std::u16string>& ChatTexts() {
  static const std::map<uint32_t, std::u16string> texts = [] {
    std::map<uint32_t, std::u16string> t;
    for (uint32_t id : {714u, 716u, 717u, 718u, 719u, 720u, 721u, 722u, 723u, 724u, 725u, 726u,
                        727u, 728u, 729u, 730u, 16194u, 27504u, 63457u}) {
      const std::string word = "t" + std::to_string(id);
      t[id] = std::u16string(word.begin(), word.end());
    }
    // Added apart from the loop because its text is a sentence with spaces, not the "t" word the
    // other ids get.
    t[715] = u"This message holds a character that cannot be sent here.";
    return t;
  }();
  return texts;
}

const std::string& StringDir() {
  static const std::string dir = [] {
    const std::string root = TestMakeDir("gmchat_strings");
    WriteStringFiles(root, ChatTexts());
    return root;
  }();
  return dir;
}

std::u16string g_caption;

uintptr_t CaptionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == CTL_BTN_MSG_DRAW_TEXT && param) {
    const auto* r = static_cast<const FrameTextRecord*>(param);
    // A negative length marks zero-terminated text; otherwise exactly that many characters are
    // copied, with no terminator needed.
    g_caption = r->length < 0 ? std::u16string(r->text) : std::u16string(r->text, size_t(r->length));
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void GmChatTestUseStrings() {
  const std::string& dir = StringDir();
  // The map is sorted, so its last key sets how many files are needed: 63457 / 1024 = 61, plus 1
  // gives 62 files, numbered 0 to 61.
  const uint32_t count = ChatTexts().rbegin()->first / kStringsPerFile + 1;
  TextCacheDestroy(TextGetContext());
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  std::vector<std::u16string> paths;
  for (uint32_t i = 0; i < count; ++i)
    paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
  // The pointers borrow from paths, so they are taken once paths has its final size; a growing
  // vector could move short strings and leave earlier pointers dangling.
  std::vector<const wchar*> pointers;
  for (const std::u16string& path : paths) pointers.push_back(path.c_str());
  TextSetLanguageFiles(0, count, pointers.data());
  TextUpdate(61000);
  TextUpdate(61000);
}

std::u16string GmChatTestButtonCaption(FrameId button) {
  // Clearing first keeps a caption of an earlier call from being returned when this repaint draws
  // no text. The update has to run while the class is still attached, hence its place between
  // adding and removing.
  g_caption.clear();
  const uint32_t index = FrameAddClass(button, CaptionProc, 0);
  FrameInvalidate(button);
  FrContentUpdate(0);
  FrameRemoveClass(button, index);
  return g_caption;
}

void GmChatTestRegisterForms() {
  constexpr uint32_t kAll = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM;
  constexpr uint32_t kBottomLeft = FRAME_FORM_LEFT | FRAME_FORM_BOTTOM;
  constexpr uint32_t kBottomWide = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_BOTTOM;
  constexpr uint32_t kTopWide = FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP;
  const FrameFormControl base[] = {
      {GM_CHAT_CHILD_TABS, 0, 20, 400, 210, kAll, 0, 0},
      {GM_CHAT_CHILD_LOG, 0, 20, 400, 210, kAll, 0, 0},
      {GM_CHAT_CHILD_STATE_BUTTON, 0, 232, 40, 28, kBottomLeft, 0, 0},
  };
  const FrameFormControl messageOnly[] = {
      {GM_CHAT_CHILD_FILTERS, 0, 0, 400, 20, kTopWide, 0, 0},
      {GM_CHAT_CHILD_TABS, 0, 20, 400, 210, kAll, 0, 0},
      {GM_CHAT_CHILD_LOG, 4, 44, 392, 182, kAll, 0, 0},
      {GM_CHAT_CHILD_STATE_BUTTON, 0, 232, 40, 28, kBottomLeft, 0, 0},
      {GM_CHAT_CHILD_MESSAGE, 44, 234, 356, 24, kBottomWide, 0, 0},
  };
  // The edits share the bottom row: the name spans 44 to 154, and after a gap of 4 the message
  // runs from 158 to 400, the form's width. Only the message is tied to both sides, so it takes up
  // a change in width.
  const FrameFormControl nameAndMessage[] = {
      {GM_CHAT_CHILD_FILTERS, 0, 0, 400, 20, kTopWide, 0, 0},
      {GM_CHAT_CHILD_TABS, 0, 20, 400, 210, kAll, 0, 0},
      {GM_CHAT_CHILD_LOG, 4, 44, 392, 182, kAll, 0, 0},
      {GM_CHAT_CHILD_STATE_BUTTON, 0, 232, 40, 28, kBottomLeft, 0, 0},
      {GM_CHAT_CHILD_NAME, 44, 234, 110, 24, kBottomLeft, 0, 0},
      {GM_CHAT_CHILD_MESSAGE, 158, 234, 242, 24, kBottomWide, 0, 0},
  };
  const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 0x7FFF, nullptr, 0, u"GmChatForms");
  // The count before each array must equal its number of rows: 3, 5 and 6.
  FrameRegisterForm(holder, u"GmChat", 400, 260, 3, base);
  FrameRegisterForm(holder, u"GmChat-MessageOnly", 400, 260, 5, messageOnly);
  FrameRegisterForm(holder, u"GmChat-NameAndMessage", 400, 260, 6, nameAndMessage);
  FrameDestroy(holder);
}

const std::vector<GmChatTestArt>& GmChatTestArtFiles() {
  static const std::vector<GmChatTestArt> files = {
      {143014, 64, 64},  {134756, 32, 32}, {134716, 32, 16}, {134717, 32, 16}, {8959, 128, 128},
      {142998, 32, 32},  {134720, 32, 32}, {134721, 32, 32}, {134722, 32, 32},
  };
  return files;
}
