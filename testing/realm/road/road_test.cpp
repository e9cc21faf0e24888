// The road a player takes, walked by the real program: Krz of this build on
// SDL's offscreen driver against a krz-realm this test starts over content
// krz-realm-content makes, driven by an input script (platform/window/sdl/
// inputscript.h) through the path real input takes. The road is a table of
// steps: the input each gives, what to wait for, the lines the realm's record
// (<state>/events.log) must then hold, and the golden image of the program's
// own screenshot (the screenshot key, Print Screen). Steps the realm cannot
// serve yet stay in the table with the reason and are skipped, visibly. At
// the end the program is asked to close from the screen the road reached and
// must end with exit code 0.
//
// Everything lives in the scratch folder KRZ_ROAD_DIR (under the build
// folder), emptied at the start of a run and kept afterwards: a failing step
// names itself and leaves its screenshot (<step>.png), the program's log
// (program.log) and the realm's log (realm.log, state/events.log) there.
// KRZ_GOLDEN_UPDATE=1 writes the goldens (per renderer under golden/).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- the table

// A part of the screen that moves by itself, left out of the comparison
// (painted one colour in every shot of its step): x, y from the top left.
struct Mask {
  uint32_t x, y, width, height;
};

struct Step {
  const char* name;  // also the golden's and the kept screenshot's name
  // Input script lines given at the step's start (see inputscript.h).
  const char* input;
  // What to wait for before the record and the screenshot are looked at:
  // "log:TEXT" (the program's log gains TEXT), "record:TEXT" (the realm's
  // record gains a line starting with TEXT), or null (the screen settles).
  const char* waitFor;
  // Lines the record must gain during the step, in this order (each the
  // start of a line).
  std::vector<const char*> records;
  // Parts of the screen that move by themselves.
  std::vector<Mask> masks;
  // The input that ends the program from the screen this step leaves.
  const char* leave;
  // Null when the realm serves the step; else why it cannot run yet.
  const char* notServed;
};

constexpr const char* kAccount = "player@realm.local";
constexpr const char* kPassword = "realm";

const std::vector<Step>& TheRoad() {
  // The pre-game stage behind the login and character screens turns its
  // sky: the band across the middle of the screen (the horizon's glow) is
  // masked there, and so is the strip along the right edge below it, where
  // the stage's light comes into view a varying time after the start.
  const std::vector<Mask> stage = {{0, 380, 1024, 90}, {990, 470, 34, 298}};
  // The character screen also pulses the frame of the chosen card (the left
  // one), and the edges of the stage's light flicker where they fall on the
  // bottom bar, where its sides meet the cards' feet and along its slanted top
  // edges near the top of the screen: masked too.
  const std::vector<Mask> cards = {
      {0, 380, 1024, 90}, {990, 470, 34, 298}, {112, 238, 296, 292}, {180, 530, 50, 70},
      {795, 530, 50, 70}, {250, 700, 530, 68},  {244, 20, 36, 36},    {742, 20, 38, 36}};
  // The creation wizard pulses the frame of the chosen chapter card (the
  // right one) as the character screen does: its sides and its slanted top
  // edge are masked.
  const std::vector<Mask> wizard = {{0, 380, 1024, 90}, {990, 470, 34, 298}, {694, 278, 14, 102},
                                    {830, 278, 14, 102}, {694, 278, 150, 24}};
  static const std::vector<Step> road = {
      {"login_screen", "", nullptr, {}, stage, "close", nullptr},
      {"login", "text player@realm.local\nkey Tab\ntext realm\nkey Return\n", "record:login ",
       {"login account=player@realm.local"}, stage, "close", nullptr},
      // The first login of the account asks for the agreement: accept it (the
      // left of its two buttons); the character screen follows.
      {"agreement", "click 740 617\n", "record:agreement ", {"agreement version="}, cards,
       "close", nullptr},
      // A double click on the left card (the role-play character) chooses it:
      // the client asks for a game server for the creation, connects to it
      // naming no character, and the realm's go-ahead opens the creation
      // wizard on the stage.
      {"creation_wizard", "click 260 380 2\n", "record:creation", {"game-server map=1", "creation"}, wizard,
       "close", nullptr},
      {"character_creation", "", "record:create ", {"create name=Road\\x20Walker"}, stage, "close",
       "the road's input in the creation wizard is not worked out yet: the wizard now has its "
       "layout (the form file), but Next through the six states, the typed name and Create at "
       "the bottom right (904, 722) end with no creation request and a modal frame up (the "
       "screenshot key gives nothing); the states between the body and the name still need "
       "looking at"},
      {"character_selection", "", "record:play ", {"play name=Road Walker"}, stage, "close",
       "needs the character creation"},
      {"world_entry", "", "record:enter ", {"enter "}, {}, "close", "needs the character selection"},
      {"walk_with_keys", "down W\nwait 800\nup W\n", "record:move ", {"move "}, {}, "close",
       "needs the world entry"},
      {"walk_with_a_click", "click 600 500\n", "record:move ", {"move "}, {}, "close",
       "needs the world entry"},
      {"chat_line", "key Return\ntext Hello from the road\nkey Return\n", "record:chat ",
       {"chat channel="}, {},
       "close", "needs the world entry"},
      {"open_and_close_a_window", "", nullptr, {}, {}, "close",
       "needs the world entry"},
      {"travel_to_the_second_map", "", "record:enter ", {"travel map=2002001", "enter "}, {}, "close",
       "needs the world entry"},
      {"log_out", "", "record:leave ", {"leave character="}, {}, "close", "needs the world entry"},
  };
  return road;
}

// --- files and processes

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// Starts program with args and the environment changes env ("NAME=value"
// replaces, "NAME" removes), standard output and error into log, in cwd.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& log,
            const std::string& cwd) {
  auto name = [](const std::string& e) { return e.substr(0, e.find('=')); };
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& o : env) replaced |= name(*e) == name(o);
    if (!replaced) envText.push_back(*e);
  }
  for (const std::string& e : env)
    if (e.find('=') != std::string::npos) envText.push_back(e);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to ms for pid to end: its exit code (128 + signal), or -1.
int WaitEnd(pid_t pid, unsigned ms) {
  int status = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGKILL);
  while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  *pid = -1;
}

// --- screenshots

struct Shot {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first
  bool operator==(const Shot& o) const {
    return width == o.width && height == o.height && rgba == o.rgba;
  }
};

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// A whole 24-bit BMP as the program writes it (false while it is still being
// written, or for anything else).
bool ReadBmp(const std::string& path, Shot* shot) {
  const std::string b = ReadAll(path);
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le32(b, 2) != b.size()) return false;
  const uint32_t offset = Le32(b, 10), width = Le32(b, 18);
  const int32_t height = int32_t(Le32(b, 22));
  if (uint8_t(b[28]) != 24 || !width || !height || width > 8192) return false;
  const uint32_t rows = uint32_t(height < 0 ? -height : height);
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  if (offset + stride * rows > b.size()) return false;
  shot->width = width;
  shot->height = rows;
  shot->rgba.assign(size_t(width) * rows * 4, 0xFF);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint32_t from = height > 0 ? rows - 1 - y : y;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(b.data()) + offset + from * stride;
    uint8_t* out = shot->rgba.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      out[x * 4] = row[x * 3 + 2];
      out[x * 4 + 1] = row[x * 3 + 1];
      out[x * 4 + 2] = row[x * 3];
    }
  }
  return true;
}

// --- the road

class RoadTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = KRZ_ROAD_DIR;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir + "/prog");
    fs::create_directories(dir + "/xdg/Zentharo/registry");
    fs::create_directories(dir + "/rt");
    chmod((dir + "/rt").c_str(), 0700);
    script = dir + "/input.txt";
    programLog = dir + "/program.log";
    realmLog = dir + "/realm.log";
    record = dir + "/state/events.log";
    TestWriteFile(script, "");
  }
  void TearDown() override {
    Stop(&program);
    if (realm > 0) {
      kill(realm, SIGTERM);
      if (WaitEnd(realm, 10000) < 0) Stop(&realm);
    }
  }

  // The content, the realm, and a registered installation of the program
  // pointed at it.
  void StartRealm() {
    const pid_t content = Spawn(KRZ_REALM_CONTENT_EXE, {dir + "/content"}, {}, dir + "/content.log", "");
    ASSERT_GT(content, 0);
    ASSERT_EQ(WaitEnd(content, 60000), 0) << ReadAll(dir + "/content.log");
    realm = Spawn(KRZ_REALM_EXE, {"--content", dir + "/content", "--state", dir + "/state"}, {},
                  realmLog, "");
    ASSERT_GT(realm, 0);
    ASSERT_TRUE(TestWaitUntil([&] { return ReadAll(realmLog).find("\nready\n") != std::string::npos; }, 30000))
        << ReadAll(realmLog);
    std::istringstream lines(ReadAll(realmLog));
    std::string clientIni;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("client-args ", 0) == 0) clientArgs = line.substr(12);
      if (line.rfind("client-ini ", 0) == 0) clientIni = line.substr(11);
    }
    ASSERT_FALSE(clientArgs.empty());
    ASSERT_FALSE(clientIni.empty());
    // The installation: the program's folder holds the settings it reads.
    const std::string exe = dir + "/prog/Krz";
    std::error_code ec;
    fs::create_hard_link(KRZ_PROGRAM, exe, ec);
    if (ec) fs::copy_file(KRZ_PROGRAM, exe);
    // The diagnostic's hosts stay on this machine.
    TestWriteFile(dir + "/prog/Krz.ini",
                  ReadAll(clientIni) +
                      "[Diag]\nAddressService = 127.0.0.1:1\nDiagHost = 127.0.0.1:1\n"
                      "AuthServer = 127.0.0.1:1\nLoginGateway = 127.0.0.1:1\nEchoHost = 127.0.0.1\n"
                      "[Install]\nInstallRoot = " + dir + "/sys\n");
    // Registered as the installed copy, as the installer would (a store
    // written by hand is read as such).
    TestWriteFile(dir + "/xdg/Zentharo/registry/store",
                  "[\"Software\\\\Zentharo\\\\Kestrune\"]\n\"Path\"=1:\"" + exe + "\"\n");
  }

  void StartProgram() {
    program = Spawn(dir + "/prog/Krz", {clientArgs, "-bmp"},
                    {"XDG_DATA_HOME=" + dir + "/xdg", "XDG_RUNTIME_DIR=" + dir + "/rt",
                     "XDG_CONFIG_HOME=" + dir + "/config", "HOME=" + dir, "DISPLAY=",
                     "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen", "KRZ_INPUT_SCRIPT=" + script},
                    programLog, dir + "/prog");
    ASSERT_GT(program, 0);
  }

  size_t ShotCount() const {
    std::error_code ec;
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir + "/xdg/Zentharo/Screens", ec)) {
      (void)e;
      ++n;
    }
    return n;
  }

  // Presses the screenshot key and reads the shot it writes; false when none
  // comes within ms (the game window may not be up yet).
  bool TakeShot(Shot* shot, unsigned ms, const std::vector<Mask>& masks) {
    const size_t before = ShotCount();
    const std::string path =
        dir + "/xdg/Zentharo/Screens/krz" + [&] {
          char n[8];
          snprintf(n, sizeof(n), "%03zu", before + 1);
          return std::string(n);
        }() + ".bmp";
    Append(script, "key PrintScreen\n");
    if (!TestWaitUntil([&] { return ReadBmp(path, shot); }, ms)) return false;
    for (const Mask& m : masks)
      for (uint32_t y = m.y; y < m.y + m.height && y < shot->height; ++y)
        for (uint32_t x = m.x; x < m.x + m.width && x < shot->width; ++x) {
          uint8_t* p = shot->rgba.data() + (size_t(y) * shot->width + x) * 4;
          p[0] = 255;
          p[1] = 0;
          p[2] = 255;
        }
    return true;
  }

  // Shots until they stay the same for kSettled: the screen has settled.
  // Two equal shots in a row are not enough: on the first start the stage
  // draws alone for a while before the login screen's frames come up.
  static constexpr auto kSettled = std::chrono::seconds(3);
  bool SettledShot(Shot* shot, const std::vector<Mask>& masks, std::string* why) {
    Shot last;
    bool haveLast = false;
    Clock::time_point since{};
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end) {
      Shot next;
      const auto taken = Clock::now();
      if (!TakeShot(&next, 5000, masks)) continue;
      if (haveLast && next == last) {
        if (Clock::now() - since >= kSettled) {
          *shot = next;
          return true;
        }
        continue;
      }
      last = std::move(next);
      haveLast = true;
      since = taken;
    }
    *why = haveLast ? "the screen did not settle within 60 s (it kept changing)"
                    : "no screenshot came within 60 s";
    if (haveLast) *shot = last;
    return false;
  }

  // The record's lines from byte `from` on.
  std::vector<std::string> RecordSince(size_t from) const {
    std::string text = ReadAll(record);
    std::vector<std::string> lines;
    if (from >= text.size()) return lines;
    std::istringstream in(text.substr(from));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  bool Waited(const char* waitFor, size_t logFrom, size_t recordFrom) const {
    if (!waitFor) return true;
    const std::string what = waitFor;
    return TestWaitUntil(
        [&] {
          if (what.rfind("log:", 0) == 0) {
            const std::string log = ReadAll(programLog);
            return log.size() > logFrom && log.find(what.substr(4), logFrom) != std::string::npos;
          }
          for (const std::string& line : RecordSince(recordFrom))
            if (line.rfind(what.substr(7), 0) == 0) return true;
          return false;
        },
        30000);
  }

  // Why the record's new lines do not hold the step's lines in order ("" when
  // they do).
  std::string CheckRecord(const Step& step, size_t recordFrom) const {
    const std::vector<std::string> lines = RecordSince(recordFrom);
    size_t at = 0;
    for (const char* want : step.records) {
      while (at < lines.size() && lines[at].rfind(want, 0) != 0) ++at;
      if (at == lines.size()) {
        std::string got;
        for (const std::string& l : lines) got += "\n  " + l;
        return std::string("the record lacks \"") + want + "\"; it gained:" + got;
      }
      ++at;
    }
    return "";
  }

  // Keeps the shot beside the logs and says where everything is.
  std::string Kept(const Step& step, const Shot& shot) const {
    std::string where;
    if (!shot.rgba.empty()) {
      const std::vector<uint8_t> png = PngEncode(shot.rgba, shot.width, shot.height);
      std::ofstream(dir + "/" + step.name + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
      where += "\n  screenshot: " + dir + "/" + step.name + ".png";
    }
    where += "\n  program's log: " + programLog + "\n  realm's log: " + realmLog +
             "\n  realm's record: " + record;
    return where;
  }

  std::string dir, script, programLog, realmLog, record, clientArgs;
  pid_t realm = -1, program = -1;
};

TEST_F(RoadTest, ThePlayersRoadFromTheFirstStartToTheExit) {
  ASSERT_NO_FATAL_FAILURE(StartRealm());
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::string route = d3d9::testing::RouteKey();
  const Step* last = nullptr;
  const Step* blocking = nullptr;  // the first step the realm cannot serve
  for (const Step& step : TheRoad()) {
    // The road goes in order: after a step that cannot run, none can.
    if (step.notServed || blocking) {
      if (!blocking) blocking = &step;
      std::cout << "[  SKIPPED ] road step \"" << step.name << "\": not yet served: "
                << (step.notServed ? step.notServed : "")
                << (step.notServed && blocking != &step ? "; " : "")
                << (blocking != &step ? std::string("after \"") + blocking->name + "\"" : "")
                << "\n";
      continue;
    }
    const auto started = Clock::now();
    const size_t logFrom = ReadAll(programLog).size(), recordFrom = ReadAll(record).size();
    Append(script, step.input);
    Shot shot;
    if (!Waited(step.waitFor, logFrom, recordFrom)) {
      // What the screen shows instead.
      const bool shown = TakeShot(&shot, 15000, step.masks);
      ADD_FAILURE() << "road step \"" << step.name << "\": waited 30 s for " << step.waitFor
                    << (shown ? "" : " (and the screenshot key gave no screenshot)")
                    << Kept(step, shot);
      return;
    }
    std::string why;
    // A loaded machine can settle on a screen the step passes through (the
    // background before the login screen is drawn): a shot that differs from
    // the golden is taken again until the golden's screen comes or 60 s pass.
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (!SettledShot(&shot, step.masks, &why)) break;
      why = CheckRecord(step, recordFrom);
      if (why.empty())
        why = GoldenCheck(KRZ_ROAD_GOLDEN_DIR, route, step.name, shot.rgba, shot.width, shot.height);
      if (why.empty() || Clock::now() >= giveUp) break;
    }
    if (!why.empty()) {
      ADD_FAILURE() << "road step \"" << step.name << "\": " << why << Kept(step, shot);
      return;
    }
    std::cout << "[       OK ] road step \"" << step.name << "\" ("
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
              << " ms)\n";
    last = &step;
  }
  ASSERT_NE(last, nullptr) << "no step of the road ran";
  // The end: the program is asked to close from where the road stopped.
  Append(script, std::string(last->leave) + "\n");
  const int code = WaitEnd(program, 60000);
  if (code >= 0) program = -1;
  EXPECT_EQ(code, 0) << "the program's exit after road step \"" << last->name << "\""
                     << Kept(*last, Shot());
}

}  // namespace
