// The agent texts' fixture with a string file of its own (tests only): the
// frames' coded texts decode from it, string 0 "Name" and 1 "A longer
// description".
#pragma once

#include <string>

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/game/agenttext/attest.h"
#include "testing/testdir.h"

class AtTextTest : public AtTest {
 protected:
  void SetUp() override {
    AtTest::SetUp();
    if (!PropContextGet()) {
      m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
      PropContextSet(m_context);
    }
    const std::string dir = TestMakeDir("attext");
    TestWriteFile(dir + "/0.dat", RecordUtf16(u"Name") + RecordUtf16(u"A longer description") +
                                      RecordUtf16(u"") + RecordUtf16(u""));
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const std::u16string path = TestWidePath(dir + "/0.dat");
    const wchar* paths[1] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
  }
  void TearDown() override {
    AtTest::TearDown();
    if (m_context) {
      PropContextSet(nullptr);
      PropContextDestroy(m_context);
    }
  }
  PropContext* m_context = nullptr;
};
