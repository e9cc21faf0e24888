// Assignment timers on the agents' synchronised clock, and the item agents of
// class 4 with their views.
#include <cmath>

#include "engine/agent/agentpriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/item/cli/itclitest.h"

using namespace ItemClient;

namespace {

// Drives item assignment through server messages and a test-controlled clock, then checks the
// assigned flag, the timer count and the recorded calls to the agent views. SetUp creates item 5
// and a world rectangle. TearDown removes the agents and delivers their notices before the base
// fixture is torn down.
class ItemAssignTest : public ItemCliTest {
 protected:
  void SetUp() override {
    ItemCliTest::SetUp();
    Quiet({General(5, 300, 2, ITEM_FLAG_PICKED_UP | 1)});
    s->Run([] {
      const float rect[4] = {0, 0, 10000, 10000};
      AgentSetWorldRect(rect);
    });
  }
  void TearDown() override {
    s->Run([] {
      AgentRemoveAll(1);
      AgentNotifyDeliver();
    });
    ItemCliTest::TearDown();
  }
  // Moves the WORLD_SYNC timer queue directly, so a test can stop one millisecond short of an
  // expiry and then step onto it.
  void AdvanceSync(uint32_t ms) {
    s->Run([ms] { AgentTimerAdvance(&AgentGetContext()->world[WORLD_SYNC].timerQueue, ms); });
  }
  void Assign(uint32_t item, uint32_t agent, float seconds) {
    s->Recv({0x134, item, agent, ItemF(seconds)});
  }
  bool Assigned(uint32_t item) { return Item(item)->IsAssigned(); }
  unsigned Timers() {
    unsigned count = 0;
    On([&](ItemCliContext* context) { count = context->timers.Count(); });
    return count;
  }
  // An agent of class 4 for the item, both twins; its creation is delivered.
  void CreateItemAgent(uint32_t agent, uint32_t item) {
    s->Run([=] { CharTestCreateAgent(agent, 4, item, 0, 100, 100); });
  }
};

}  // namespace

TEST_F(ItemAssignTest, ASecondAssignmentKeepsOnlyTheSecondTimer) {
  Assign(5, 9, 10.0f);
  // ItemCliAssign ends the running assignment first, which destroys the timer for agent 9, and
  // then adds a new one for agent 11 with 2000 ms.
  Assign(5, 11, 2.0f);
  EXPECT_EQ(Timers(), 1u);
  On([](ItemCliContext*) { EXPECT_EQ(ItemCliAssignedAgent(5), 11u); });
  AdvanceSync(1999);
  EXPECT_TRUE(Assigned(5));
  AdvanceSync(1);
  EXPECT_FALSE(Assigned(5));
  EXPECT_EQ(Timers(), 0u);
  // Goes well past the 10000 ms of the first assignment, to show that its timer left nothing
  // behind.
  AdvanceSync(20000);
  EXPECT_FALSE(Assigned(5));
}

TEST_F(ItemAssignTest, DurationsFromTheServer) {
  struct Row {
    float seconds;
    uint32_t ms;
  } rows[] = {{0, 0},          {-3, 0},          {NAN, 0},          {-NAN, 0},
              {0.0004f, 0},    {0.0006f, 1},     {2.5f, 2500},      {5000, 5000000},
              {1e10f, 0x7FFFFFFF}, {INFINITY, 0x7FFFFFFF}, {-INFINITY, 0}};
  // NaN fails the test for ms > 0 and gives 0. 0.0004 s is 0.4 ms and rounds to 0, 0.0006 s is 0.6
  // ms and rounds to 1, and infinity is capped at 0x7FFFFFFF.
  for (const Row& row : rows) EXPECT_EQ(ItemCliDurationMs(row.seconds), row.ms) << row.seconds;
  Assign(5, 9, 0);
  EXPECT_FALSE(Assigned(5)) << "duration 0 ends the assignment at once";
  EXPECT_EQ(Timers(), 0u);
  Assign(5, 9, 5000);
  EXPECT_TRUE(Assigned(5));
  // Ends the 5000 s assignment, then starts one of 0 ms that fires at once.
  Assign(5, 9, NAN);
  EXPECT_FALSE(Assigned(5));
  EXPECT_EQ(Timers(), 0u);
  Assign(5, 9, 1e30f);
  // 1e30 s is capped at 0x7FFFFFFF ms, so this step leaves exactly one millisecond.
  AdvanceSync(0x7FFFFFFE);
  EXPECT_TRUE(Assigned(5));
  AdvanceSync(1);
  EXPECT_FALSE(Assigned(5));
}

TEST_F(ItemAssignTest, AnItemAgentGetsItsViewAndTheStoredAssignedAgent) {
  // Assigned before any agent exists: agent 9 is kept in the timer, and the view receives it once
  // agent 30 is created.
  Assign(5, 9, 10.0f);
  CreateItemAgent(30, 5);
  EXPECT_EQ(ModCliItemFakeCalls(),
            (std::vector<std::string>{"AvCreateItem 30 5", "AvItemSetAssigned 30 9"}));
  EXPECT_EQ(Item(5)->agent, 30u);
  // The item changes: its view refreshes.
  Expect({ModCliRecv({0x138, 5, 4}, {}, {"0x10000104 5"})});
  EXPECT_EQ(ModCliItemFakeCalls(),
            (std::vector<std::string>{"AvItemRefresh 30", "CompositeItemDataChanged 5"}));
  EXPECT_EQ(Item(5)->quantity, 4u);
  // Picked up: the assignment ends, flag 0x2000 goes, the view goes along.
  s->Recv({0x158, 5, 12});
  EXPECT_EQ(ModCliItemFakeCalls(),
            (std::vector<std::string>{"AvItemSetAssigned 30 0", "AvItemPickUp 30 12"}));
  EXPECT_FALSE(Assigned(5));
  EXPECT_EQ(Item(5)->data.flags, 1u);
  EXPECT_EQ(Timers(), 0u);
  s->Run([] {
    AgentRemove(30);
    AgentNotifyDeliver();
  });
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"AvItemRemove 30"});
  EXPECT_EQ(Item(5)->agent, 0u);
}

TEST_F(ItemAssignTest, AnAgentOfAnUnknownItemGetsNoView) {
  CreateItemAgent(31, 77);
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  s->Run([] {
    AgentRemove(31);
    AgentNotifyDeliver();
  });
  EXPECT_TRUE(ModCliItemFakeCalls().empty());
  // Dropped items reach the agent view as they come.
  s->Recv({0x167, 31, 12});
  EXPECT_EQ(ModCliItemFakeCalls(), std::vector<std::string>{"AvAgentItemAction 31 12"});
}
