// Test helpers of the character client (tests only): a fixture with a fresh
// module context per test, a recorder of the client's UI notices and a reader
// of its log lines.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "krz/char/charcli.h"

// Records the notices of the codes it listens to, one line per broadcast, with
// the payload copied during the broadcast: "<code hex> <payload>".
class CharNoticeRecorder {
 public:
  void Listen(std::initializer_list<uint32_t> codes);
  void Stop();
  std::vector<std::string> Take();
  void Add(std::string line) { m_lines.push_back(std::move(line)); }

 private:
  uint32_t m_root = 0;
  uint32_t m_frame = 0;
  std::vector<std::string> m_lines;
};
CharNoticeRecorder& CharNotices();

// Loads an expanded map image (written to a file of the test's folder) as
// the current map.
class MapTestImage;
void CharTestLoadMap(const MapTestImage& image);

// UTF-16 to ASCII for messages ('?' beyond).
std::string CharTestAscii(const wchar* text);

// A fresh module context per test (the agents in slot 2, the character client
// in slot 11), the notice recorder listening to every code of charclinotice.h
// and a log reader.
class CCharacter;

class CharTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> Notices() { return CharNotices().Take(); }
  // The log lines written since the last call.
  std::vector<std::string> Logs();
  // Both twins of a character agent of the class at (x, y), created through the
  // character client's factory; the creation notice is delivered.
  void CreateChar(uint32_t agent, uint32_t classId, uint32_t teamToken = 0, float x = 100,
                  float y = 100);
  // Both twins of an agent of the agent class (its factory registered).
  void CreateAgent(uint32_t agent, uint32_t agentDef, uint32_t classId, uint32_t teamToken, float x,
                   float y);
  // The local player's character (player 4) of the agent at (100, 100) in a
  // world of 10000 x 10000, controlled: the character object.
  CCharacter* CreateControlledPlayer(uint32_t agent);
  // Changes the agent's team token and delivers the agents' team notice.
  void SetTeamToken(uint32_t agent, uint32_t teamToken);
  // The server's event for the agent (the control change), delivered.
  void ServerEvent(uint32_t agent, uint32_t flags);
  // Removes both twins and delivers the removal notice.
  void RemoveAgent(uint32_t agent);
  // The server's clock advances by ms; the agents' notices are delivered.
  void SyncAdvance(uint32_t ms);
  PropContext* m_context = nullptr;
  LogQueue* m_log = nullptr;
};
