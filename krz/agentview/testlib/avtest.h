// The agent view tests' fixture (tests only; shared by the agent view's test
// executables): a current map on the recording device with flat ground at a
// known altitude, the agents' local world with a test agent class, the mission
// and character clients' states, a recorder of the agent view's global notices,
// a log reader, and the views reset for the map.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/mapquery_testutil.h"
#include "krz/agentview/avagent.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avmanager.h"

// The ground's altitude in the fixture map (z grows downwards).
constexpr float AV_TEST_GROUND = -100.0f;
// The test views' radius and height (their second bounds pair).
constexpr float AV_TEST_RADIUS = 50.0f;
constexpr float AV_TEST_HEIGHT = 100.0f;
// The test agents' class (plain agents without a character).
constexpr uint32_t AV_TEST_AGENTDEF = 8;

// One recorded notice: its id and its fields as text ("7" for an agent id,
// "a b c" for a record's words, texts as their ASCII).
struct AvTestNotice {
  uint32_t id;
  std::string fields;
  bool operator==(const AvTestNotice&) const = default;
};
void PrintTo(const AvTestNotice& notice, std::ostream* os);

// A view of any type whose plate, marker, filter and render answers a test
// sets; it records its render calls and triggers.
class AvTestView : public IAgentView::CView {
 public:
  AvTestView(uint32_t agent, uint32_t type = IAgentView::VIEW_TYPE_ITEM) : CView(agent, type) {}
  uint32_t GetMarkerStyle(uint32_t flag, IAgentView::MarkerStyle* out) override;
  void GetOverlayInfo(AvOverlayPlate* plate, AvOverlayLine* line) override;
  bool Render(bool culled, float dt, TArray<HandleRec*>* models) override;
  bool TestFilter(uint32_t mask, uint32_t* penalty) override;
  void OnTrigger(IAgentView::CTrigger* trigger) override;

  AvOverlayPlate plate = {u"plate", 0, 0xFF00FF00u, 0xFF0000FFu, 9};
  AvOverlayLine line = {u"line", 0, 0xFFFFFFFFu, 0, 4};
  IAgentView::MarkerStyle marker = {0xFFFF0000u, 2};
  // Filter: any bit of the mask in this word passes (with the penalty).
  uint32_t filterBits = 0;
  uint32_t penalty = 0;
  std::vector<bool> renders;  // culled flags
  std::vector<uintptr_t> triggered;  // trigger values
  std::function<void(IAgentView::CTrigger*)> onTrigger;
  std::vector<HandleRec*> renderModels;  // appended by Render (not owned)
};

class AvTest : public MapTestFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An agent of the test class at (x, y) facing +x, of the team token.
  void AddAgent(uint32_t agent, float x, float y, uint32_t teamToken = 0);
  // Moves or turns the agent in the local world.
  void PlaceAgent(uint32_t agent, float x, float y, uint32_t plane = 0);
  void FaceAgent(uint32_t agent, float dx, float dy);
  // A test view of the agent (created if needed) added to the manager, with
  // the test radius and height.
  AvTestView* AddView(uint32_t agent, float x, float y,
                      uint32_t type = IAgentView::VIEW_TYPE_ITEM);
  // The mission client's current map (kind and id) and player.
  void SetMap(uint32_t kind, uint32_t mapId = 0);
  void SetPlayer(uint32_t playerId);
  std::vector<AvTestNotice> Notices();
  std::vector<std::string> Logs();

  LogQueue* m_log = nullptr;
};
