// A seeded random run of creations, moves, stops, rotations, flag changes,
// removals and clock advances, checking the cell map and the timers after
// every step against what they must be. The seed is printed first, so a
// failing run (even one ended by an assertion) can be repeated with
// KRZ_AGENT_SEED=<seed>.
#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/agent/agenttest.h"

namespace {

// Drives random actions through Step and lets CheckWorld compare the resulting state of both
// worlds with what the agents' own fields imply.
class AgentRandomTest : public AgentTest {
 protected:
  // Every random choice draws from this generator, so adding or removing a draw changes the run a
  // seed produces. The standard does not fix how the distributions compute, so another library may
  // give another run.
  std::mt19937 rng;
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Yields 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest value.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

  void CheckWorld(uint32_t w) {
    AgentWorld& world = C()->world[w];
    const CAgentMap& map = world.map;
    const AgentCellRect dims = map.Dims();
    const uint32_t clock = world.timerQueue.time;
    const float* wd = C()->worldDims;
    // Filled from the agents' stored rectangles and compared with the map at the end, which shows
    // both bits left behind and bits missing.
    std::vector<CBitArray> expected[LINKS];
    for (auto& cells : expected) cells.resize(map.CellCount());
    for (uint32_t id = 0; id < world.agentArray.Count(); ++id) {
      CAgent* a = world.agentArray[id];
      if (!a) continue;
      SCOPED_TRACE(testing::Message() << "world " << w << " agent " << id << " clock " << clock);
      // The stored rectangles are those of the point where the cells were last updated.
      bool present = a->InWorld() && AgentPointIsValid(a->m_cellPoint);
      for (unsigned link = 0; link < LINKS; ++link) {
        AgentCellRect want = {0, 0, 0, 0};
        // Invisible agents occupy no cells in link 0 but keep those of link 1.
        if (present && !(link == 0 && (a->m_flags & AGENT_FLAG_INVISIBLE)))
          want = AgentMapCircleRect(a->m_cellPoint, a->R0());
        map.ClampRect(&want);
        const AgentCellRect& got = a->m_cellRect[link];
        // Empty rectangles can have different coordinates, so only their emptiness is compared.
        if (want.x0 == want.x1 || want.y0 == want.y1) {
          EXPECT_TRUE(got.x0 == got.x1 || got.y0 == got.y1) << "link " << link;
        } else {
          EXPECT_EQ(got, want) << "link " << link;
        }
        for (int cy = got.y0; cy < got.y1; ++cy)
          for (int cx = got.x0; cx < got.x1; ++cx) expected[link][map.Index(cx, cy)].SetBit(id);
      }
      // Agents outside the world have had their rectangles checked for emptiness; the position and
      // timer checks do not apply to them.
      if (!a->InWorld()) continue;
      AgentPoint p = a->PositionAt(clock);
      EXPECT_TRUE(p.x >= wd[0] && p.x <= wd[2] && p.y >= wd[1] && p.y <= wd[3]) << p.x << "," << p.y;
      // Until its cell event is due, the circle stays in its rectangle (widened
      // by 63 ms of its speed).
      if (!a->m_timeCellEvent || TimeDiff(a->m_timeCellEvent, clock) >= 0) {
        float speed = std::sqrt(a->m_velocity.x * a->m_velocity.x + a->m_velocity.y * a->m_velocity.y);
        // The 63 ms match the rounding in Reschedule: at speed 400 the circle may be 25.2 units
        // past its border before the event fires. The last 0.01 allows for float rounding.
        float r = a->R0() - speed * 0.063f - 0.01f;
        float box[4] = {p.x - r, p.y - r, p.x + r, p.y + r};
        float lim[4] = {dims.x0 * CELL_SIZE, dims.y0 * CELL_SIZE, dims.x1 * CELL_SIZE,
                        dims.y1 * CELL_SIZE};
        // Link 1 is used because an invisible agent has no rectangle in link 0.
        const AgentCellRect& got = a->m_cellRect[1];
        // The box is cut to the map first, since the stored rectangle is clamped to it as well.
        EXPECT_GE(MathMaxFloat(box[0], lim[0]), got.x0 * CELL_SIZE);
        EXPECT_GE(MathMaxFloat(box[1], lim[1]), got.y0 * CELL_SIZE);
        EXPECT_LE(MathMinFloat(box[2], lim[2]), got.x1 * CELL_SIZE);
        EXPECT_LE(MathMinFloat(box[3], lim[3]), got.y1 * CELL_SIZE);
      }
      // The timer is queued while an event is pending, never later than one (a
      // stop or the end of a rotation may leave it queued with nothing to do).
      bool pending = a->m_timeStopMovement || a->m_timeStopRotation || a->m_timeCellEvent ||
                     a->m_timeObstacleEvent || a->m_timeRadiusEvent;
      if (pending) {
        EXPECT_TRUE(a->IsLinked());
      }
      if (!a->IsLinked()) continue;
      uint32_t due = a->GetTargetMs();
      EXPECT_GE(TimeDiff(due, clock), 0);
      for (uint32_t end : {a->m_timeStopMovement, a->m_timeStopRotation})
        if (end && TimeDiff(end, clock) >= 0) {
          EXPECT_LE(TimeDiff(due, end), 0);
        }
      // Uses the same rounding as Reschedule, so a timer at the end of the event's 64 ms block
      // still counts as on time.
      for (uint32_t event : {a->m_timeCellEvent, a->m_timeObstacleEvent, a->m_timeRadiusEvent})
        if (event && TimeDiff(event | 63, clock) >= 0) {
          EXPECT_LE(TimeDiff(due, event | 63), 0);
        }
    }
    for (unsigned link = 0; link < LINKS; ++link)
      for (int cy = dims.y0; cy < dims.y1; ++cy)
        for (int cx = dims.x0; cx < dims.x1; ++cx)
          EXPECT_TRUE(map.Cell(link, cx, cy) == expected[link][map.Index(cx, cy)])
              << "cell " << cx << "," << cy << " link " << link;
  }

  float extent = 10000;
  AgentPoint RandomPoint() { return Pt(Uniform(0, extent), Uniform(0, extent)); }

  void Run(uint32_t steps) {
    std::vector<uint32_t> seeds = {1, 2, 3};
    if (const char* env = getenv("KRZ_AGENT_SEED")) seeds = {uint32_t(strtoul(env, nullptr, 10))};
    for (uint32_t seed : seeds) {
      printf("agent random seed %u\n", seed);
      // Output still in the buffer would be lost if an assertion ended the process.
      fflush(stdout);
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      rng.seed(seed);
      for (uint32_t step = 0; step < steps; ++step) {
        Step(300);
        // With a check on every third step, the step printed on failure can be up to two after the
        // one that broke the state.
        if (step % 3 == 0) {
          CheckWorld(WORLD_SYNC);
          CheckWorld(WORLD_LOCAL);
        }
        if (HasFailure()) {
          printf("failed at step %u of seed %u\n", step, seed);
          return;
        }
      }
      AgentRemoveAll(1);
      TestNotices().clear();
    }
  }

  void Step(uint32_t maxId) {
    // Ids start at 1 because AgentCreate asserts a non-zero id.
    uint32_t id = 1 + Below(maxId);
    CAgent* local = Local(id);
    // An agent being removed still fills its slot until its object is deleted, so it is neither
    // acted on nor replaced.
    bool live = local && !local->Destroying();
    bool inWorld = live && local->InWorld();
    switch (Below(12)) {
      case 0:
      case 1:
        if (!local) {
          AgentCreateInfo info = Info(id, 0, 0);
          // One creation in 20 has no valid point and makes an agent outside the world.
          info.point = Below(20) ? RandomPoint() : AGENT_INVALID_POINT;
          info.agentDef = 1 + Below(2);
          auto flag = [&](uint32_t oneIn, uint32_t bit) { return Below(oneIn) ? 0u : bit; };
          // The exclusive or inverts the chance: colliding is left out once in 8, while the other
          // flags are set once in 6 or 4.
          info.flags = (flag(8, AGENT_FLAG_COLLIDE) ^ AGENT_FLAG_COLLIDE) |
                       flag(6, AGENT_FLAG_INVISIBLE) | flag(4, AGENT_FLAG_PERSISTENT_ROTATION) |
                       flag(4, AGENT_FLAG_ALWAYS_DETOUR);
          info.boundingRadius = Uniform(5, 40);
          info.teamToken = Below(3);
          // Half the bounding radius satisfies the constructor's assertion that the team radius is
          // not larger.
          info.teamRadius = info.boundingRadius * 0.5f;
          info.maxSpeed = Below(10) ? Uniform(20, 400) : 0;
          info.facingCode = Below(16);
          Create(info);
        }
        break;
      case 2:
      case 3:
        if (inWorld)
          AgentMoveToPoint(id, RandomPoint(), Uniform(AGENT_MIN_MOVE_SPEED, 1), Below(16), id);
        break;
      case 4:
        // Moves the synchronised twin alone, so the two twins drift apart.
        if (inWorld && Sync(id)->InWorld()) Sync(id)->MoveTo(RandomPoint(), 0, 0xFFFFFFFF);
        break;
      case 5:
        if (live) AgentStop(id, 1);
        break;
      case 6:
        if (inWorld)
          AgentRotate(id, Below(4) ? Uniform(-3.14f, 3.14f) : AGENT_INFINITY, Uniform(0.01f, 30), 2);
        break;
      case 7:
        if (inWorld) {
          uint32_t flags = local->m_flags ^ (Below(2) ? AGENT_FLAG_INVISIBLE : AGENT_FLAG_COLLIDE);
          local->SetFlags(flags);
        }
        break;
      case 8:
        // One change in five sets zero speed, which halts the agent but keeps its target for a
        // later change.
        if (inWorld) local->SetMaxSpeed(Below(5) ? Uniform(10, 400) : 0);
        break;
      case 9:
        // Removes only one time in three, so that agents can build up.
        if (live && !Below(3)) AgentRemove(id);
        break;
      case 10:
        // The elapsed time ranges from 0 to 299 ms, so a step of no time is covered too.
        Frame(Below(300));
        break;
      case 11:
        AdvanceSync(Below(300));
        break;
    }
  }
};

// Points up to 10000 span five cells along each axis, so moves often cross cell borders.
TEST_F(AgentRandomTest, CellsAndTimersStayConsistent) {
  TestPathData path;
  path.circles = {{2000, 2000, 150}, {7000, 3000, 300}, {5000, 8000, 80}};
  MapPathSetCurrent(&path);
  Run(1500);
}

// A crowd on a small map: contacts, detours and stops all the time.
TEST_F(AgentRandomTest, DenseCrowdStaysConsistent) {
  TestPathData path;
  path.circles = {{500, 500, 60}, {1000, 300, 100}};
  MapPathSetCurrent(&path);
  // Smaller than one cell of 2048, so all random points share a cell and up to 300 agents crowd
  // together.
  extent = 1500;
  Run(1500);
}

}  // namespace
