// Fuzzes the authentication protocol's receive path: arbitrary plain channel-3
// streams, enciphered with the server's mirror state, reach a greeted and
// logged-in connection while test requests wait in the queue. The first byte
// sets the size of the pieces the stream arrives in. Everything runs on an
// interactive context's thread, as in the program.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcsrv.h"
#include "net/msg/msgtest.h"

namespace {

const uint8_t kSecret[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t kKey[20] = {0x5A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

ApiHarness* s_harness = nullptr;
std::vector<uint8_t> s_keyRecord;
uint32_t s_recordId = 1000;

void Setup() {
  const char* home = getenv("XDG_DATA_HOME");
  std::string dir = std::string(home && *home ? home : "/tmp") + "/gcauth_fuzz";
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/archive.dat";
  remove(path.c_str());
  std::u16string wide(path.begin(), path.end());
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error);
  if (!archive) abort();
  FileArchiveSetDefault(archive);
  FakeAuthUseTestKeys();
  UseLookupProbe();  // the lookup stays pending: no network
  s_keyRecord = MsgTestKeyRecord(kSecret, kKey);
  s_harness = new ApiHarness;
  s_harness->Run([] { GcApiInitialize(6112); });
  // Before the exit handler (registered earlier, so it runs later): the context
  // shuts the API down and its idle procedure goes.
  atexit([] {
    s_harness->Shutdown();
    delete s_harness;
  });
}

bool Feed(uintptr_t* slot, const std::vector<uint8_t>& bytes) {
  return GcAuthCmdOnConnEvent(GC_CONN_DATA, nullptr, uint32_t(bytes.size()), bytes.data(), slot);
}

void RunOne(const uint8_t* data, size_t size) {
  uintptr_t slot = 0;
  GcConnectedEvent event{};
  event.address.family = NET_FAMILY_IPV4;
  event.address.address = 0x0100007F;
  event.protocol = GC_PROTOCOL_AUTH;
  event.recordId = ++s_recordId;
  memcpy(event.secret, kSecret, 20);
  if (!GcAuthCmdOnConnEvent(GC_CONN_CONNECTED, nullptr, sizeof(event), &event, &slot)) abort();
  MsgCipher server;
  MsgCipherInit(&server, 20, kKey);
  bool alive = Feed(&slot, s_keyRecord);
  // Greeting, then the requests (the head is sent), then the login data.
  GcApiSetCharacterName(u"Fuzz");
  uint8_t blank[16] = {};
  MsgWire opening;
  opening.U16(1).U32(1).U32(2).U32(3).U32(4);
  std::vector<uint8_t> plain = opening.bytes;
  std::vector<uint8_t> stream(plain);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  alive = alive && Feed(&slot, stream);
  uint32_t head = QueueTestRequest(0x01);
  for (uint32_t kind : {0x0Eu, 0x0Fu, 0x11u, 0x1Du, 0x23u}) QueueTestRequest(kind);
  MsgWire login;
  login.U16(17).U32(head).U32(0).U32(0).Data(blank, 8).Data(blank, 8).Data(blank, 16)
      .Data(blank, 16).U32(0).U16(0).U8(0).U32(0);
  stream = login.bytes;
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  alive = alive && Feed(&slot, stream);

  uint32_t piece = data[0] ? data[0] : 4096;
  stream.assign(data + 1, data + size);
  MsgCipherProcess(&server, uint32_t(stream.size()), stream.data(), stream.data());
  for (size_t at = 0; alive && at < stream.size(); at += piece) {
    size_t n = stream.size() - at < piece ? stream.size() - at : piece;
    alive = Feed(&slot, std::vector<uint8_t>(stream.data() + at, stream.data() + at + n));
    GcApiRunQueue();
  }
  GcAuthCmdOnConnEvent(GC_CONN_DISCONNECTED, nullptr, 0, nullptr, &slot);
  GcAuthCmdOnConnEvent(GC_CONN_DESTROYED, nullptr, 0, nullptr, &slot);
  GcApiLogout();  // completes every request and clears the account state
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  if (!s_harness) Setup();
  s_harness->Run([&] { RunOne(data, size); });
  std::lock_guard<std::mutex> guard(s_harness->m_lock);
  s_harness->m_posts.clear();
  return 0;
}
