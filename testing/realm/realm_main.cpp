// krz-realm: the local realm's servers on loopback ports until it is stopped
// (SIGINT or SIGTERM). See README.md for the command line.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/rtl/log.h"
#include "testing/peers/fakeauthsrv.h"
#include "testing/peers/fcfakeserver.h"
#include "testing/peers/msgpeer.h"
#include "testing/realm/realm.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }

std::mutex g_outLock;
void Out(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_outLock);
  printf("%s\n", line.c_str());
  fflush(stdout);
}

const char kDefaultAccount[] = "player@realm.local";
const char kDefaultPassword[] = "realm";

void Usage() {
  fprintf(stderr,
          "usage: krz-realm --content DIR [--state DIR] [--account NAME] [--password TEXT]\n"
          "                 [--file-port N] [--auth-port N] [--news TEXT]\n"
          "Ports 0 (the default) are chosen by the system and printed.\n");
}

bool ParsePort(const char* text, unsigned* port) {
  char* end = nullptr;
  const unsigned long value = strtoul(text, &end, 10);
  if (!*text || *end || value > 65535) return false;
  *port = unsigned(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string content, state = "realm-state", account = kDefaultAccount,
                       password = kDefaultPassword, news = "Welcome to the local realm.";
  unsigned filePort = 0, authPort = 0;
  bool accountGiven = false, passwordGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = value != nullptr;
    if (arg == "--content" && ok) content = value;
    else if (arg == "--state" && ok) state = value;
    else if (arg == "--account" && ok) account = value, accountGiven = true;
    else if (arg == "--password" && ok) password = value, passwordGiven = true;
    else if (arg == "--news" && ok) news = value;
    else if (arg == "--file-port" && ok) ok = ParsePort(value, &filePort);
    else if (arg == "--auth-port" && ok) ok = ParsePort(value, &authPort);
    else ok = false;
    if (!ok) {
      Usage();
      return 2;
    }
    ++i;
  }
  if (content.empty() || account.empty()) {
    Usage();
    return 2;
  }
  if (mkdir(state.c_str(), 0755) != 0 && errno != EEXIST) {
    fprintf(stderr, "krz-realm: cannot make the state folder %s\n", state.c_str());
    return 1;
  }
  // The client libraries' own lines (a message no row of the protocol
  // knows, a failed decode) say what a refused connection sent.
  LogToStandardError(true);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  RealmRecord record(state + "/events.log", [](const std::string& line) { Out("event " + line); });
  if (!record.IsOpen()) {
    fprintf(stderr, "krz-realm: cannot open %s/events.log\n", state.c_str());
    return 1;
  }
  RealmAccount realmAccount(account, password, state);
  std::string error;
  if (!realmAccount.Load(&error)) {
    fprintf(stderr, "krz-realm: %s\n", error.c_str());
    return 1;
  }

  auto files = std::make_unique<FakeFileServer>(filePort);
  files->SetLog(Out);
  RealmServeInfo info;
  if (!files->Port()) {
    fprintf(stderr, "krz-realm: the file server's port %u cannot be bound\n", filePort);
    return 1;
  }
  if (!RealmLoadContent(content, files.get(), &info, &error, Out)) {
    fprintf(stderr, "krz-realm: %s\n", error.c_str());
    return 1;
  }

  // The key the content's portal library is signed with, for the client.
  std::string updateKey;
  if (!RealmLoadUpdateKey(content, &updateKey, &error)) {
    fprintf(stderr, "krz-realm: %s\n", error.c_str());
    return 1;
  }

  // The peers' key block and fold constants, the ones client.ini hands the
  // client: without them the servers' side would decipher with the defaults.
  FakeAuthUseTestKeys();

  // The game server: the client reaches game servers on the servers' port,
  // the file server's.
  RealmGameServer::Options gameOptions;
  gameOptions.port = files->Port();
  RealmGameServer game(&realmAccount, &record, gameOptions, Out);
  if (!game.Port()) {
    fprintf(stderr, "krz-realm: the game server's address 127.0.0.2:%u cannot be bound\n", files->Port());
    return 1;
  }

  RealmAuthServer::Options options;
  options.port = authPort;
  options.game = game.Address();
  options.news = RealmU16(news);
  RealmAuthServer auth(&realmAccount, &record, options, Out);
  if (!auth.Port()) {
    fprintf(stderr, "krz-realm: the authentication server's port %u cannot be bound\n", authPort);
    return 1;
  }

  // The client's settings for this realm, for a Krz.ini beside the program;
  // the authentication server goes on the client's command line.
  const std::string ini = state + "/client.ini";
  if (FILE* f = fopen(ini.c_str(), "we")) {
    fprintf(f, "[FileServer]\nHost = 127.0.0.1:%u\n[Keys]\nKeyParams = %s\nFoldConstants = %s\n",
            files->Port(), PeerKeyParamsText().c_str(), PeerFoldConstantsText().c_str());
    if (!updateKey.empty()) fprintf(f, "UpdateKey = %s\n", updateKey.c_str());
    if (fclose(f) != 0) {
      fprintf(stderr, "krz-realm: cannot write %s\n", ini.c_str());
      return 1;
    }
  } else {
    fprintf(stderr, "krz-realm: cannot write %s\n", ini.c_str());
    return 1;
  }

  char line[256];
  snprintf(line, sizeof(line), "file-server 127.0.0.1:%u files=%zu program=0x%08x deplist=0x%08x",
           files->Port(), info.files, info.program, info.deplist);
  Out(line);
  snprintf(line, sizeof(line), "auth-server 127.0.0.1:%u", auth.Port());
  Out(line);
  snprintf(line, sizeof(line), "game-server 127.0.0.2:%u", game.Port());
  Out(line);
  snprintf(line, sizeof(line), "client-args -authsrv=127.0.0.1:%u", auth.Port());
  Out(line);
  Out("client-ini " + ini);
  Out("account " + account + (accountGiven ? "" : " (default)"));
  Out("password " + password + (passwordGiven ? "" : " (default)"));
  Out("ready");

  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Out("stopping");
  return 0;
}
