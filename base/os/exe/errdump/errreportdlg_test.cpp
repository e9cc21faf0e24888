// The crash report dialog driven by queued window messages on the software
// desktop (each step runs when the dialog waits for input), sending to a
// loopback mail sink.
#include "base/os/exe/errdump/errreportdlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/errmail_testsink.h"
#include "base/os/osinput.h"
#include "base/os/osmsgbox.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/window/desktop.h"

namespace {

// The built-in English texts (this process replaces none).
const char* Text(unsigned index) { return ErrGetDialogText(index); }

using Step = std::function<void(CErrReportDialog*)>;
std::vector<Step> s_steps;
size_t s_next = 0;
std::vector<std::u16string> s_boxes;

void RunStep(void*, CErrReportDialog* dialog) {
  if (s_next < s_steps.size()) s_steps[s_next++](dialog);
}

int RecordBox(void*, HWindow, const wchar* text, const wchar*, uint32_t) {
  s_boxes.push_back(text);
  return OS_ID_OK;
}

std::u16string Wide(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out += char16_t(uint8_t(*p));  // ASCII texts
  return out;
}

void Key(HWindow w, uint32_t scan, bool extended, uint32_t vk) {
  WinInputKey(w, scan, extended, vk, true, false);
  WinInputKey(w, scan, extended, vk, false, false);
}
void Click(HWindow w, const WinRect& r) {
  WinInputMouseMove(w, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  WinInputButton(w, 0, true, 1);
  WinInputButton(w, 0, false, 1);
}
// A step that lets the dialog's 50 ms timer tick once.
void Tick(CErrReportDialog* d) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WinInputTimer(d->GetWindow(), 1);
}

class ErrReportDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    WinSoftReset();
    OsInputResetForTest();
    OsWindowSetHeadlessForTest(1);  // out of steps, the dialog ends
    s_steps.clear();
    s_next = 0;
    s_boxes.clear();
    OsMessageBoxSetTestHook(RecordBox, nullptr);
    ErrReportDialogSetTestHook(RunStep, nullptr);
    m_input.program = "Krz";
    m_input.kind = "Assertion";
    m_input.source = "src/file.cpp";
    m_input.line = 12;
    for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i) m_input.texts[i] = Text(i);
    m_input.reply = "player@example";
    for (int i = 0; i < 60; ++i) m_input.report += "Report line " + std::to_string(i) + "\r\n";
  }
  void TearDown() override {
    ErrReportDialogSetTestHook(nullptr, nullptr);
    ErrReportDialogFailThreadStartForTest(false);
    OsMessageBoxSetTestHook(nullptr, nullptr);
    OsWindowSetHeadlessForTest(-1);
    WinSoftReset();
    OsInputResetForTest();
    // A send left running ends at its own time-out.
    for (int i = 0; i < 1000 && ErrMailThreadsRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void MailTo(uint16_t port, uint32_t timeoutMs = 20000) {
    ErrMailSettings& s = m_input.settings;
    snprintf(s.server, sizeof(s.server), "127.0.0.1:%u", unsigned(port));
    strcpy(s.senderDomain, "crash.example");
    strcpy(s.sender, "crash@example");
    strcpy(s.recipients, "ops@example");
    s.timeoutMs = timeoutMs;
  }
  // A step that lets the timer tick until the send has ended, then runs the
  // next step at once (an idle step that queues nothing would end the run).
  void TickUntilTheSendEnds() {
    s_steps.push_back([](CErrReportDialog* d) {
      if (d->Sending()) {
        Tick(d);
        --s_next;  // this step again
        return;
      }
      if (s_next < s_steps.size()) s_steps[s_next++](d);
    });
  }
  ErrReportInput m_input;
};

TEST_F(ErrReportDialogTest, TheFirstStateMatchesItsGolden) {
  s_steps = {[](CErrReportDialog* d) {
    char title[64];
    ASSERT_TRUE(WinGetTitle(d->GetWindow(), title, sizeof(title)));
    EXPECT_STREQ("Krz", title);
    EXPECT_EQ(unsigned(CErrReportDialog::ITEM_NOTES), d->Focus());
    EXPECT_TRUE(d->ReplyTicked());
    EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_REPORT));
    EXPECT_STREQ(Text(0), d->GetItemText(CErrReportDialog::ITEM_SEND));
    EXPECT_STREQ(Text(9), d->GetItemText(CErrReportDialog::ITEM_DETAILS));
    const uint8_t* pixels = d->GetPixels();
    ASSERT_NE(pixels, nullptr);
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < size_t(d->GetWidth()) * d->GetHeight(); ++i)
      rgba.insert(rgba.end(), {pixels[i * 3 + 2], pixels[i * 3 + 1], pixels[i * 3], 0xFF});
    EXPECT_EQ(GoldenCheck(KRZ_OS_GOLDEN_DIR, "software", "crash_report_dialog", rgba,
                          d->GetWidth(), d->GetHeight()),
              "");
  }};
  EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::NotSent);
  EXPECT_EQ(s_next, 1u);
}

// The send button mails the notes as typed and the reply address as ticked;
// the timer's ticks end the dialog by themselves with the success text.
TEST_F(ErrReportDialogTest, NotesAndTheReplyChoiceReachTheMail) {
  struct Case {
    bool untick;
    const char* typed;
    const char* notes;  // in the mail, "" for none
    const char* from;
  } cases[] = {
      {false, "It broke\nwhile loading", "User notes:\r\nIt broke\r\nwhile loading\r\n",
       "player@example"},
      {true, "", "", "crash@example"},
  };
  for (const Case& c : cases) {
    SetUp();
    Sink sink;
    MailTo(sink.port);
    s_steps = {[&](CErrReportDialog* d) {
                 HWindow w = d->GetWindow();
                 for (const char* at = c.typed; *at;) {
                   const char* end = strchr(at, '\n');
                   std::string line(at, end ? size_t(end - at) : strlen(at));
                   WinInputText(w, line.c_str());
                   if (!end) break;
                   Key(w, 0x1C, false, VK_RETURN);  // a new line in the notes
                   at = end + 1;
                 }
                 if (c.untick) Click(w, d->ItemRect(CErrReportDialog::ITEM_REPLY));
               },
               [&](CErrReportDialog* d) {
                 EXPECT_EQ(d->ReplyTicked(), !c.untick);
                 Click(d->GetWindow(), d->ItemRect(CErrReportDialog::ITEM_SEND));
               },
               [&](CErrReportDialog* d) {
                 // Sending: the count-down on the main button, the notes and the
                 // check box out of reach, no second send.
                 EXPECT_TRUE(d->Sending());
                 EXPECT_STREQ("Cancel send:19", d->GetItemText(CErrReportDialog::ITEM_SEND));
                 EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_CANCEL));
                 EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_REPLY));
                 EXPECT_FALSE(d->IsEnabled(CErrReportDialog::ITEM_NOTES));
                 WinInputText(d->GetWindow(), "late");
                 Tick(d);
               }};
    TickUntilTheSendEnds();
    EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::Sent) << c.typed;
    ASSERT_TRUE(sink.WaitDone());
    EXPECT_NE(sink.message.find("*--> Email from <--*\r\n" + std::string(c.from) + "\r\n"),
              std::string::npos)
        << sink.message;
    EXPECT_NE(sink.message.find("Report line 59\r\n"), std::string::npos);
    if (*c.notes) {
      EXPECT_NE(sink.message.find(c.notes), std::string::npos) << sink.message;
      EXPECT_NE(sink.message.find("Subject: Error:Assertion Krz (file.cpp:12) (notes)\r\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(sink.message.find("User notes:"), std::string::npos) << sink.message;
    }
    EXPECT_EQ(sink.message.find("late"), std::string::npos);
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], Wide(Text(6)));
  }
}

TEST_F(ErrReportDialogTest, DontSendEscapeAndTheCloseBoxSendNothing) {
  std::vector<Step> ways = {
      [](CErrReportDialog* d) { Click(d->GetWindow(), d->ItemRect(CErrReportDialog::ITEM_CANCEL)); },
      [](CErrReportDialog* d) { Key(d->GetWindow(), 0x01, false, VK_ESCAPE); },
      [](CErrReportDialog* d) { WinInputClose(d->GetWindow()); },
  };
  for (const Step& way : ways) {
    SetUp();
    Sink sink;
    MailTo(sink.port);
    s_steps = {[](CErrReportDialog* d) { WinInputText(d->GetWindow(), "some notes"); }, way};
    EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::NotSent);
    EXPECT_EQ(s_next, 2u);
    EXPECT_FALSE(sink.connected);
    EXPECT_TRUE(s_boxes.empty());
    EXPECT_EQ(WinCount(), 0u);
  }
}

// A server that never answers: at the deadline the main button goes and the
// failure text shows; the dialog stays open until the player closes it.
TEST_F(ErrReportDialogTest, TheDeadlineEndsTheSendWithTheFailureText) {
  Sink sink(SinkScript{CloseAt::Never, false, false, true});
  MailTo(sink.port, 1000);
  s_steps = {[](CErrReportDialog* d) {
    Key(d->GetWindow(), 0x1C, false, VK_RETURN);  // a line in the notes: no send
    Key(d->GetWindow(), 0x0F, false, VK_TAB);     // to the details button
    Key(d->GetWindow(), 0x0F, false, VK_TAB);     // to the send button
    Key(d->GetWindow(), 0x1C, false, VK_RETURN);
  }};
  TickUntilTheSendEnds();
  s_steps.push_back([](CErrReportDialog* d) {
    EXPECT_EQ(d->Outcome(), ErrReportOutcome::Failed);
    EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_SEND));
    ASSERT_EQ(s_boxes.size(), 1u);
    EXPECT_EQ(s_boxes[0], Wide(Text(7)));
    EXPECT_NE(d->GetWindow(), nullptr);
    // The send's access key no longer sends: nothing more happens.
    WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, true, false);
    Key(d->GetWindow(), 0x1F, false, 'S');
    WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, false, false);
  });
  s_steps.push_back([](CErrReportDialog* d) {
    EXPECT_EQ(s_boxes.size(), 1u);
    WinInputClose(d->GetWindow());
  });
  EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::Failed);
  EXPECT_TRUE(sink.connected);
  EXPECT_TRUE(sink.WaitDone());
}

// No thread for the mail: the failure text at the first tick, never the
// success text.
TEST_F(ErrReportDialogTest, AMailThreadThatCannotStartShowsTheFailureText) {
  Sink sink;
  MailTo(sink.port);
  ErrReportDialogFailThreadStartForTest(true);
  s_steps = {[](CErrReportDialog* d) { Click(d->GetWindow(), d->ItemRect(CErrReportDialog::ITEM_SEND)); },
             Tick,
             [](CErrReportDialog* d) {
               EXPECT_FALSE(d->Sending());
               EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_SEND));
               WinInputClose(d->GetWindow());
             }};
  EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::Failed);
  EXPECT_EQ(s_next, 3u);
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], Wide(Text(7)));
  EXPECT_FALSE(sink.connected);
}

TEST_F(ErrReportDialogTest, TheCountDownButtonClosesTheDialogWhileSending) {
  Sink sink(SinkScript{CloseAt::Never, false, false, true});
  MailTo(sink.port, 1500);
  s_steps = {[](CErrReportDialog* d) { Click(d->GetWindow(), d->ItemRect(CErrReportDialog::ITEM_SEND)); },
             [](CErrReportDialog* d) {
               EXPECT_TRUE(d->Sending());
               EXPECT_STREQ("Cancel send:1", d->GetItemText(CErrReportDialog::ITEM_SEND));
               Click(d->GetWindow(), d->ItemRect(CErrReportDialog::ITEM_SEND));
             }};
  EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::Abandoned);
  EXPECT_TRUE(s_boxes.empty());
  EXPECT_TRUE(sink.WaitDone());
}

// The details button grows the dialog, half of it upwards, and shows the
// report, which scrolls.
TEST_F(ErrReportDialogTest, DetailsGrowTheDialogAndShowTheReport) {
  unsigned height = 0;
  WinPoint origin{0, 0};
  s_steps = {[&](CErrReportDialog* d) {
               height = d->GetHeight();
               WinClientToScreen(d->GetWindow(), &origin);
               // Alt+W, the access key of "Sho&w details >>".
               WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, true, false);
               Key(d->GetWindow(), 0x11, false, 'W');
               WinInputKey(d->GetWindow(), 0x38, false, VK_MENU, false, false);
             },
             [&](CErrReportDialog* d) {
               EXPECT_TRUE(d->IsVisible(CErrReportDialog::ITEM_REPORT));
               EXPECT_FALSE(d->IsVisible(CErrReportDialog::ITEM_DETAILS));
               WinRect report = d->ItemRect(CErrReportDialog::ITEM_REPORT);
               EXPECT_GE(int32_t(d->GetHeight()), report.bottom);
               unsigned growth = d->GetHeight() - height;
               EXPECT_GT(growth, 150u);
               WinPoint now{0, 0};
               WinClientToScreen(d->GetWindow(), &now);
               EXPECT_NEAR(origin.y - now.y, int32_t(growth / 2), 3);
               EXPECT_EQ(unsigned(CErrReportDialog::ITEM_REPORT), d->Focus());
               EXPECT_GE(d->ReportBox().RowCount(), 60u);
               EXPECT_EQ(d->ReportBox().TopRow(), 0u);
               Key(d->GetWindow(), 0x51, true, VK_NEXT);
             },
             [](CErrReportDialog* d) {
               EXPECT_EQ(d->ReportBox().TopRow(), d->ReportBox().PageRows());
               WinInputWheel(d->GetWindow(), 1);
             },
             [](CErrReportDialog* d) {
               EXPECT_EQ(d->ReportBox().TopRow(), d->ReportBox().PageRows() - 3);
               Key(d->GetWindow(), 0x01, false, VK_ESCAPE);
             }};
  EXPECT_EQ(ErrReportDialogRun(m_input), ErrReportOutcome::NotSent);
  EXPECT_EQ(s_next, 4u);
}

}  // namespace
