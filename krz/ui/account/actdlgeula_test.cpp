// The user agreement dialog: the text of the territory and language as one
// line item per line, the missing file, a language change, and one answer.
#include "krz/ui/account/actdlgeula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "engine/text/text.h"
#include "krz/const/constprogram.h"
#include "engine/text/textint.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "testing/testdir.h"

namespace {

// Feeds the dialog a table row, s_row, and agreement files that the tests write themselves, then
// mostly judges it by the number of line items. A test sets the row's file ids and writes the
// files before it calls Dialog, because the text is loaded while the dialog is created. To make an
// open dialog follow a new language, the tests set the text language and then broadcast the
// change. Answers are read from the notifications the parent frame collects.
constexpr uint32_t kFileEnglish = 0x7E01, kFileGerman = 0x7E02;
ConstEula s_row;

// Ignores the territory, so the same row answers whichever one the dialog is created with.
const ConstEula* Rows(unsigned) { return &s_row; }

class ActDlgEula : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    // 23 is the version an accept has to report. The file ids start at 0, which means no
    // agreement, so a test names only the languages it needs.
    s_row = {2, 23, {}};
    ActDlgEulaSetRowsForTest(Rows);
    m_parent = Parent("login", 0, 0, 1024, 768);
    // Every text language reads the fixture's strings, so that texts decode
    // whichever language a test switches to.
    TextCacheDestroy(TextGetContext());
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const std::u16string paths[2] = {TestWidePath(m_dir + "/0.dat"), TestWidePath(m_late)};
    const wchar* pointers[2] = {paths[0].c_str(), paths[1].c_str()};
    for (uint32_t language = 0; language < LANGUAGES; ++language)
      TextSetLanguageFiles(language, 2, pointers);
    TextSetLanguage(0);
  }
  void TearDown() override {
    // The row function and the files outlive the fixture. The files have to go because the
    // missing-file test counts on kFileEnglish not being in the archive.
    ActDlgEulaSetRowsForTest(nullptr);
    FileArchiveDelete(nullptr, kFileEnglish);
    FileArchiveDelete(nullptr, kFileGerman);
    TextSetLanguage(0);
    UiCtlFixture::TearDown();
  }

  // Writes the text as little-endian UTF-16 with the mark 0xFEFF.
  static void WriteText(uint32_t fileId, const std::u16string& text) {
    // The mark's low byte goes first, as with each character after it: 'A' (0x41) is written as 41
    // 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes.push_back(char(c & 0xFF));
      bytes.push_back(char(c >> 8));
    }
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(fileId, path);
    unsigned error = 0;
    HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    // Closed before any dialog opens the same file for reading.
    HandleClose(file);
  }

  FrameId Dialog() {
    // 10 is the child code that appears in the recorded notifications, and 2 is the territory.
    // Setting the rectangle gives the view the width that the lines are wrapped to, and Update
    // runs before the items are looked at.
    const FrameId dialog = FrameCreate(m_parent, 0, 10, ActDlgEulaProc, 2, u"Eula");
    FrameSetRect(dialog, {100, 100}, {600, 400});
    Update();
    return dialog;
  }
  static FrameId List(FrameId dialog) {
    return CtlViewGetPageFrame(FrameGetChild(dialog, ACT_DLG_EULA_CHILD_TEXT));
  }
  // The line items, top first.
  static std::vector<FrameId> Lines(FrameId dialog) {
    std::vector<FrameId> lines;
    const FrameId list = List(dialog);
    // Item codes are line indexes without gaps, so the first code that has no frame marks the end.
    // The 1000 only bounds the loop.
    for (int32_t code = 0; code < 1000; ++code) {
      FrameId item = 0;
      FrameSendMessage(list, CTL_FRAMELIST_MSG_GET_ITEM_FRAME_ID,
                       reinterpret_cast<void*>(uintptr_t(code)), &item);
      if (!item) break;
      lines.push_back(item);
    }
    return lines;
  }
  static bool Enabled(FrameId dialog, int32_t code) {
    return FrameIsEnabled(FrameGetChild(dialog, code));
  }
  static void Click(FrameId dialog, int32_t code) {
    FrameSendMessage(FrameGetChild(dialog, code), CTL_BTN_MSG_CLICK, nullptr, nullptr);
  }
  static void ChangeLanguage(uint32_t language) {
    // Set before the broadcast, because the dialog does not read the message's value but asks for
    // the current text language.
    TextSetLanguage(language);
    FrameMsgLanguage msg{int32_t(language), 0};
    CMsg::Broadcast(FRAME_MSG_LANGUAGE, &msg, nullptr);
  }

  FrameId m_parent = 0;
};

TEST_F(ActDlgEula, ShowsOneLineItemPerLineOfTheLanguagesText) {
  s_row.fileId[0] = kFileEnglish;
  // The words are short, so only the five line breaks divide the text, which gives six items.
  WriteText(kFileEnglish, u"one\ntwo\nthree\nfour\nfive\nsix");
  const FrameId dialog = Dialog();
  const auto lines = Lines(dialog);
  ASSERT_EQ(lines.size(), 6u);
  // Each item measures as its line plus 2 in height.
  const float font = FrameGetFontHeight(lines[0]);
  for (FrameId line : lines)
    EXPECT_NEAR(FrameCalcNaturalSize(line).y, font + 2, 0.5f);
  EXPECT_TRUE(Enabled(dialog, ACT_DLG_EULA_CHILD_ACCEPT));
  EXPECT_TRUE(Enabled(dialog, ACT_DLG_EULA_CHILD_DECLINE));
}

TEST_F(ActDlgEula, TheLeadingMarkIsNotPartOfTheFirstLine) {
  s_row.fileId[0] = kFileEnglish;
  WriteText(kFileEnglish, u"AB");
  const FrameId dialog = Dialog();
  const auto lines = Lines(dialog);
  ASSERT_EQ(lines.size(), 1u);
  // Measured through the item's own frame, so that both widths come from the same font.
  const Vec2 plain = FrameMeasureText(lines[0], u"AB", 2, {0, 0, 1000, 1000}, 0,
                                      FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
  EXPECT_NEAR(FrameCalcNaturalSize(lines[0]).x, plain.x, 0.5f);
}

TEST_F(ActDlgEula, LanguagesFromElevenUpShowTheFirstEntry) {
  s_row.fileId[0] = kFileEnglish;
  s_row.fileId[3] = kFileGerman;
  WriteText(kFileEnglish, u"a\nb");
  WriteText(kFileGerman, u"x\ny\nz");
  // Pairs of language and expected line count. The files have 2 and 3 lines, so the count tells
  // which one was shown; 11 and 17 lie past the last entry and fall back to the first file.
  for (const auto& c : std::vector<std::pair<uint32_t, size_t>>{{0, 2}, {3, 3}, {11, 2}, {17, 2}}) {
    TextSetLanguage(c.first);
    const FrameId dialog = Dialog();
    EXPECT_EQ(Lines(dialog).size(), c.second) << c.first;
    FrameDestroy(dialog);
  }
}

TEST_F(ActDlgEula, AMissingFileOrFileIdZeroLeavesTheListEmptyAndBothButtonsEnabled) {
  for (uint32_t fileId : {0u, kFileEnglish}) {  // id 0, then an id not in the archive
    // The first pass stops at the id itself and the second at opening the file, so both early
    // returns of the load are covered.
    s_row.fileId[0] = fileId;
    const FrameId dialog = Dialog();
    EXPECT_TRUE(Lines(dialog).empty()) << fileId;
    EXPECT_TRUE(Enabled(dialog, ACT_DLG_EULA_CHILD_ACCEPT)) << fileId;
    EXPECT_TRUE(Enabled(dialog, ACT_DLG_EULA_CHILD_DECLINE)) << fileId;
    FrameDestroy(dialog);
  }
}

TEST_F(ActDlgEula, ALanguageChangeRewrapsTheNewTextOrEmptiesTheListWithoutOne) {
  s_row.fileId[0] = kFileEnglish;
  s_row.fileId[3] = kFileGerman;
  WriteText(kFileEnglish, u"a\nb");
  WriteText(kFileGerman, u"x\ny\nz");
  const FrameId dialog = Dialog();
  ASSERT_EQ(Lines(dialog).size(), 2u);
  // Going from 2 to 3 lines shows that the old items were replaced and not added to, which would
  // give 5.
  ChangeLanguage(3);
  Update();
  EXPECT_EQ(Lines(dialog).size(), 3u);
  // French has no file: the items that pointed into the released text go.
  ChangeLanguage(2);
  Update();
  EXPECT_TRUE(Lines(dialog).empty());
  Update();  // a paint of a stale item would read released text
}

TEST_F(ActDlgEula, OnePressAnswersOnceAcceptWithTheVersion) {
  s_row.fileId[0] = kFileEnglish;
  WriteText(kFileEnglish, u"text");
  for (int32_t first : {ACT_DLG_EULA_CHILD_ACCEPT, ACT_DLG_EULA_CHILD_DECLINE}) {
    const FrameId dialog = Dialog();
    // Discards what was collected before the first press, so that the count below starts from
    // nothing.
    TakeNotifications(6);
    Click(dialog, first);
    // Both buttons are pressed again, the used one included; neither may add a second answer.
    Click(dialog, ACT_DLG_EULA_CHILD_ACCEPT);
    Click(dialog, ACT_DLG_EULA_CHILD_DECLINE);
    const auto heard = TakeNotifications(6);
    ASSERT_EQ(heard.size(), 1u) << first;
    // The strings hold the code, the child code and the value: accept is 6 from child 10 with the
    // row's version 23, decline is 7 with the value 0.
    EXPECT_EQ(heard[0], first == ACT_DLG_EULA_CHILD_ACCEPT ? "6 10 23" : "7 10 0");
    EXPECT_FALSE(Enabled(dialog, ACT_DLG_EULA_CHILD_ACCEPT));
    EXPECT_FALSE(Enabled(dialog, ACT_DLG_EULA_CHILD_DECLINE));
    FrameDestroy(dialog);
  }
}

}  // namespace
