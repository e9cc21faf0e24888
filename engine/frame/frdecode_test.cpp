// Decoded text for frames: message 54, replaced requests and cancels.
#include <chrono>
#include <thread>

#include "base/rtl/prop.h"
#include "engine/frame/frame_testutil.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

std::u16string Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

// Frames in an event context with its text context and two string files of
// four strings; the second file arrives only when a test writes it.
class FrameDecode : public FrameFixture {
 protected:
  void SetUp() override {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);  // the frame system's thread
    PropContextSet(m_context);
    FrameFixture::SetUp();
    static int s_folder = 0;
    std::string dir = TestMakeDir("framedecode" + std::to_string(++s_folder));
    m_second = dir + "/1.dat";
    TestWriteFile(dir + "/0.dat", RecordUtf16(u"zero") + RecordUtf16(u"one") +
                                      RecordUtf16(u"two") + RecordUtf16(u"three"));
    TextSetDownloadFunc([](uint32_t) {}, 4);
    std::u16string paths[2] = {TestWidePath(dir + "/0.dat"), TestWidePath(m_second)};
    const wchar* pointers[2] = {paths[0].c_str(), paths[1].c_str()};
    TextSetLanguageFiles(0, 2, pointers);
    g_rec.On('A', FRAME_MSG_DECODED_TEXT, [this](const FrameMsgHeader*, void* param, void*) {
      auto* msg = static_cast<FrameMsgDecodedText*>(param);
      m_texts.push_back(std::to_string(msg->key) + ":" +
                        Narrow(msg->text));
      return uintptr_t(0);
    });
  }
  void TearDown() override {
    FrameFixture::TearDown();
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  static std::string Narrow(const wchar* text) {
    std::string out;
    for (; *text; ++text) out += char(*text);
    return out;
  }
  // The file layer reads asynchronously: each step gives it a moment.
  void Pump(int steps) {
    for (int i = 0; i < steps; ++i) {
      TextUpdate(10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  bool PumpUntil(size_t count) {
    for (int i = 0; i < 20000 && m_texts.size() < count; ++i) Pump(1);
    return m_texts.size() >= count;
  }

  PropContext* m_context = nullptr;
  std::string m_second;
  std::vector<std::string> m_texts;
};

}  // namespace

TEST_F(FrameDecode, ASecondRequestOfOneKeyReplacesTheFirst) {
  FrameId x = Make("x");
  FrameDecodeText(x, Id(5).c_str(), 7);  // its file is not there yet
  FrameDecodeText(x, Id(1).c_str(), 7);
  FrameDecodeText(x, Id(2).c_str(), 8);
  ASSERT_TRUE(PumpUntil(2));
  EXPECT_EQ(m_texts, (std::vector<std::string>{"7:one", "8:two"}));
  TestWriteFile(m_second, RecordUtf16(u"four") + RecordUtf16(u"five") + RecordUtf16(u"six") +
                              RecordUtf16(u"seven"));
  // The replaced request never speaks, even once its string is there.
  FrameDecodeText(x, Id(6).c_str(), 9);
  ASSERT_TRUE(PumpUntil(3));
  EXPECT_EQ(m_texts, (std::vector<std::string>{"7:one", "8:two", "9:six"}));
}

TEST_F(FrameDecode, DestroyingTheFrameCancelsItsRequests) {
  FrameId x = Make("x");
  FrameId y = Make("y");
  FrameDecodeText(x, Id(5).c_str(), 1);
  FrameDecodeText(y, Id(4).c_str(), 2);
  FrameDestroy(x);
  TestWriteFile(m_second, RecordUtf16(u"four") + RecordUtf16(u"five") + RecordUtf16(u"six") +
                              RecordUtf16(u"seven"));
  ASSERT_TRUE(PumpUntil(1));
  Pump(100);
  EXPECT_EQ(m_texts, (std::vector<std::string>{"2:four"}));
  TextContext* context = TextGetContext();
  EXPECT_EQ(context->running.Head(), nullptr);
}
