// The download start end to end: the real file client against the loopback
// file server, which serves the core manifest (one tiny file per id) and one
// map whose expansion must run on the client context.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/os/install/install.h"
#include "base/os/exe/exe.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "base/rtl/prop.h"
#include "krz/const/constprogram.h"
#include "krz/download/dnapi.h"
#include "krz/download/dnbloat.h"
#include "krz/download/dntest_util.h"
#include "testing/peers/fcfakeserver.h"
#include "net/filecli/filecli.h"
#include "testing/logcapture.h"
#include "testing/refusedport.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kVersion = 0x01000000;  // file id = base id + kVersion
constexpr uint32_t kList = 0x00F00001;

std::vector<uint8_t> DepList(const uint32_t* ids, unsigned count) {
  std::vector<uint8_t> out(4, 0);
  auto push = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  for (unsigned i = 0; i < count; ++i) {
    push(ids[i] + kVersion);
    push(ids[i]);
    push(0);
  }
  return out;
}

struct EndToEnd {
  std::atomic<EventContext*> client{nullptr};
  std::atomic<int> mapOnClient{0}, mapElsewhere{0};
  std::atomic<int> result{-1};
  std::atomic<bool> splashOpen{false};
  std::atomic<bool> splashClosed{false};
  FakeUi* ui = nullptr;
} s_run;

bool MapOnClient(uint32_t, unsigned, const void*, TArray<uint8_t>*, void (*)(uintptr_t, void*, float),
                 void*) {
  const bool onClient = PropContextGet() && EventContextGetActive() == s_run.client.load();
  ++(onClient ? s_run.mapOnClient : s_run.mapElsewhere);
  return true;
}

// The interactive context's create handler, as the client start runs it.
void OnCreate(const EventInfo*, const void*) {
  s_run.client = EventContextGetActive();
  s_run.result = DownloadStart(false, false, false, 0, 0) ? 1 : 0;
  s_run.splashOpen = s_run.ui->Open() == 1;
  DownloadCloseSplash();
  s_run.splashClosed = s_run.ui->Open() == 0;
  EventContextShutdown();
}

void ShortSleep(unsigned) { ThreadSleep(1); }
int NoAtex(size_t, const void*, TArray<uint8_t>*, void** incremental) {
  if (incremental) *incremental = nullptr;
  return 1;
}
bool NoModel(uint32_t, unsigned, const void*, void** incremental) {
  if (incremental) *incremental = nullptr;
  return true;
}
bool NoTile(const void*, unsigned, TArray<uint8_t>*) { return true; }
const DownloadExpanders kExpanders = {NoAtex, MapOnClient, NoModel, NoTile};

// The installation's texts and game id, as the client start sets them: the
// start runs in install mode here and asks for the default folder's name.
void InitInstall() {
  static const char* const texts[INSTALL_TEXT_COUNT] = {"Zentharo Game", "", "", "", "", "", "",
                                                       "", "", "", "", "", "", "", ""};
  static const uint8_t gameId[16] = {5};
  InstallResetForTest();
  InstallInit(texts, gameId);
}

using DownloadEndToEnd = DownloadTest;

TEST_F(DownloadEndToEnd, StartFetchesTheCoreManifestThenShutdownClosesEverything) {
  // The real file client, clock and sleeps.
  DownloadTestSetFcCalls(nullptr);
  DownloadTestSetClock(nullptr);
  DownloadTestSetSleep(ShortSleep);  // the 10 ms loop, shortened
  DownloadTestSetTableFlush(nullptr);
  DownloadTestSetExpanders(&kExpanders);
  InitInstall();
  const std::string dir = TestMakeDir("dne2e");
  DownloadTestSetProgramPath(TestWidePath(dir + "/Krz").c_str());

  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(0, &count);
  ASSERT_GT(count, 7u);
  FakeFileServer server;
  for (unsigned i = 0; i < count; ++i)
    server.SetFile(ids[i] + kVersion, {uint8_t(i), uint8_t(i >> 8), 'x'});
  // One of them is a map.
  server.SetFile(ids[7] + kVersion, {'f', 'f', 'z', 't', 3, 0, 0, 0, 0});
  server.SetFile(kList, DepList(ids, count));
  server.SetInfo(ConstManifestGetProgramFileId(), kList);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  DownloadSetHostOverride(std::u16string(host.begin(), host.end()).c_str());

  ASSERT_TRUE(DownloadOpenArchiveFile(true));
  s_run.ui = &m_ui;
  std::thread([] { EventContextCreate(OnCreate, 0, nullptr, nullptr); }).join();
  for (int i = 0; i < 240000 && EventSchedulerContextCount(); ++i) ThreadSleep(1);
  ASSERT_EQ(EventSchedulerContextCount(), 0u);
  EventSchedulerResetForTest();
  EXPECT_EQ(s_run.result.load(), 1);
  EXPECT_TRUE(s_run.splashOpen);
  EXPECT_TRUE(s_run.splashClosed);
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  ASSERT_FALSE(splash->values[2].empty());
  EXPECT_EQ(splash->values[2].back(), 100u);
  for (unsigned i : {0u, 7u, count - 1}) EXPECT_TRUE(FileArchiveHasFile(nullptr, ids[i] + kVersion, 0)) << i;
  EXPECT_EQ(s_run.mapOnClient.load(), 1);
  EXPECT_EQ(s_run.mapElsewhere.load(), 0);

  DownloadShutdown();
  EXPECT_EQ(m_ui.Open(), 0u);
  EXPECT_TRUE(m_fc.requests.empty());  // the scripted client was never used
  // The shutdown released the last reference: the archive can be opened
  // exclusively again and holds what was downloaded.
  unsigned error = 0;
  HArchive reopened =
      FileArchiveOpen(TestWidePath(dir + "/Krz.dat").c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(FileArchiveHasFile(reopened, ids[count - 1] + kVersion, 0));
  HandleClose(reopened);
  DownloadSetHostOverride(nullptr);
}

// No file server answers: the start shows the page that says so (logged),
// and with no player to press OK the start ends false, which ends the program.
TEST_F(DownloadEndToEnd, AFileServerThatRefusesEndsTheStartOnTheFailurePage) {
  DownloadTestSetFcCalls(nullptr);
  DownloadTestSetClock(nullptr);
  DownloadTestSetSleep(ShortSleep);
  DownloadTestSetTableFlush(nullptr);
  InitInstall();
  const std::string dir = TestMakeDir("dne2e-refused");
  DownloadTestSetProgramPath(TestWidePath(dir + "/Krz").c_str());
  const std::string host = "127.0.0.1:" + std::to_string(TestRefusedPort());
  DownloadSetHostOverride(std::u16string(host.begin(), host.end()).c_str());
  ASSERT_TRUE(DownloadOpenArchiveFile(true));
  s_run.ui = &m_ui;
  s_run.result = -1;
  TestLogCapture log;
  std::thread([] { EventContextCreate(OnCreate, 0, nullptr, nullptr); }).join();
  for (int i = 0; i < 60000 && EventSchedulerContextCount(); ++i) ThreadSleep(1);
  ASSERT_EQ(EventSchedulerContextCount(), 0u);
  EventSchedulerResetForTest();
  EXPECT_EQ(s_run.result.load(), 0);
  FakeWindow* splash = m_ui.Last(DOWNLOAD_WINDOW_UPDATE);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->pages,
            (std::vector<unsigned>{DOWNLOAD_PAGE_UPDATE_CONNECTING, DOWNLOAD_PAGE_UPDATE_FAILURE}));
  EXPECT_EQ(splash->pageTexts.back().rfind("Unable To Connect", 0), 0u);
  EXPECT_TRUE(splash->destroyed);
  EXPECT_TRUE(log.Contains(u"Download: Unable To Connect"));
  DownloadShutdown();
  DownloadSetHostOverride(nullptr);
}

}  // namespace
