// The character client's entries reaching the agent view: the server's
// message bytes pass the character client's receive rows (the keyed channel-0
// connection, the real parser and dispatch) and its real entry into the
// agent view, and each row pins what the views then hold: the actions and
// effects queued (code and parameters), the records the HUD reads, the
// notices and the refusals' log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/agent/agent.h"
#include "engine/model/mdlpreload.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/avgadget.h"
#include "krz/agentview/avghost.h"
#include "krz/agentview/avmannequin.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avrefuse.h"
#include "krz/agentview/testlib/avchartest.h"
#include "krz/agentview/testlib/avskilltable.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/char/testlib/charwire.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "krz/gadget/cli/gdcliapi.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "net/msg/msgtest.h"

using namespace IAgentView;

namespace {

using Lines = std::vector<std::string>;

// The controlled player (player 4), two monsters with views, an agent id no
// agent holds (no view: the records of characters out of sight), a gadget,
// and the agents' id limit.
constexpr uint32_t kMe = 4, kAgent = 5, kTarget = 6, kFar = 8, kGadget = 11;
// The lowest id that Call::Other refuses, since it takes only ids below AgentGetIdLimit(). It
// prints as 65536 in the expected log lines, and the argument then reaches its command as 0.
constexpr uint32_t kLimit = AGENT_DEFAULT_ID_LIMIT;
// The kind is an index into the gadget client's kinds, so SetUp has to grow that array before it
// fills entry 2. The file is the model stream SetUp writes for it.
constexpr uint32_t kGadgetKind = 2, kGadgetFile = 0x7B0;
// A ground effect whose model file is named by the effect table.
constexpr uint32_t kGroundEffect = 7, kGroundFile = 0x7C7;
// A skill id inside the table, so KnownSkill lets it through. The refusal rows use CONST_SKILLS
// (logged as 3433), the first id past the end, and 0x1FFFF, which the 16-bit mask turns into 65535
// before the check.
constexpr uint32_t kSkill = 20;

// Gives a float as the decimal text of its 32 bits, because queued parameters are plain words and
// Observe prints them as integers. B(0.5f) is "1056964608" (0x3F000000). Comparing bits pins the
// exact value, with no rounding by a printed format.
std::string B(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return std::to_string(bits);
}
// The same bits as a number, for writing a float into a message's U32 field. The copy through
// memcpy keeps patterns such as NAN and INFINITY as they are, which the rows with arguments that
// are not finite depend on.
uint32_t Bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}

// A message starts with its 16-bit id, and the caller appends the fields in wire order. The
// receive side reads them by position, so a field of the wrong width shifts all that follow it.
MsgWire Msg(uint32_t id) { return MsgWire().U16(id); }
// 0x9F: value type, agent, source, value (0x9E without the source).
MsgWire Value(uint32_t type, uint32_t agent, uint32_t source, uint32_t value) {
  // Rows whose type has no use for a source pass 0 here. The type shows up again in the refusal
  // lines as 0x1000 plus its number: type 36 is logged as entry 0x1024 and type 50 as 0x1032.
  return Msg(0x9F).U32(type).U32(agent).U32(source).U32(value);
}
// 0xA2: float id, agent, source, value (0xA1 without the source).
MsgWire FloatValue(uint32_t id, uint32_t agent, uint32_t source, float value) {
  // Float ids are logged as 0x2000 plus the id, so 16 appears as 0x2010. Ids 17 and 18 arrive at
  // that same entry as kinds 1 and 2, which is why their rows expect a health line too.
  return Msg(0xA2).U32(id).U32(agent).U32(source).U32(Bits(value));
}
// 0x86: a mannequin of the appearance 0x10 wearing `count` parts (items 11
// and 12 with colours 1, 2 and materials 4, 5; the rest 0).
MsgWire Mannequin(uint32_t index, uint32_t count) {
  // The count is a field of its own, and the five ids, colours and materials are written whatever
  // it says. Mannequin(63, 6) is therefore still a well-formed message, and it is the handler's
  // limit of 5 that refuses it, not the parser.
  return Msg(0x86)
      .U8(index)
      .U32(0x10)
      .U32(count)
      .U32(11)
      .U32(12)
      .U32(0)
      .U32(0)
      .U32(0)
      .U16(1)
      .U16(2)
      .U16(0)
      .U16(0)
      .U16(0)
      .U8(4)
      .U8(5)
      .U8(0)
      .U8(0)
      .U8(0);
}
// Puts several messages into one delivery, in list order. Rows need this where one message only
// prepares the next: type 24 with 2 and type 23 with 1 show nothing by themselves, and the 22
// after them yields "emote: 90 1 2".
std::vector<uint8_t> Join(std::initializer_list<MsgWire> messages) {
  std::vector<uint8_t> bytes;
  for (const MsgWire& m : messages) bytes.insert(bytes.end(), m.bytes.begin(), m.bytes.end());
  return bytes;
}

// The action and effect codes by name, as the lines print them.
const char* ActionName(uint32_t code) {
  // Indexed by action code, so a position is a value: "projectile" stands at 11 and "projectile
  // impact" at 12, the same numbers the gadget rows print raw. Codes without a name here hold a
  // null to keep the later names in place; dropping one would rename all that follow.
  static const char* const kNames[] = {"attack hit",
                                       "attack hit late",
                                       "attack stop",
                                       "attack",
                                       nullptr,
                                       "emote",
                                       "profession emote",
                                       "tiered emote",
                                       "counted emote",
                                       "equip",
                                       nullptr,
                                       "projectile",
                                       "projectile impact",
                                       "drop carried",
                                       nullptr,
                                       "composite refresh",
                                       "callback",
                                       "skill hit",
                                       "skill hit late",
                                       "skill interrupt",
                                       nullptr,
                                       "skill attack",
                                       "skill end",
                                       "skill cancel",
                                       "skill time",
                                       "skill activate",
                                       nullptr,
                                       "unequip"};
  // The bound is tested before the entry is read, and a null entry prints as "?" just like a code
  // past the end. An unexpected action thus fails the comparison with a readable line and does not
  // build a string from null.
  return code < std::size(kNames) && kNames[code] ? kNames[code] : "?";
}
const char* EffectName(uint32_t code) {
  // Indexed by effect code from 0 (aura) to 19 (timed animation). No position is null, so the
  // bound check below is enough. A new effect code belongs at its own index, or the expected lines
  // would name the wrong effect.
  static const char* const kNames[] = {
      "aura",        "shake",          "health",     "marker",   "number",       "coloured number",
      "level",       "defence",        "allegiance", "model",    "ground model", "bar change",
      "bar set",     "base number",    "bar max",    "bar rate", "energy delta", "status",
      "status sync", "timed animation"};
  return code < std::size(kNames) ? kNames[code] : "?";
}

// "<agent> <name>: <words>" without the trailing zero words.
std::string Line(uint32_t agent, const char* name, std::vector<std::string> words) {
  while (!words.empty() && words.back() == "0") words.pop_back();
  // Only zeros at the end are cut. Those in the middle stay, so a word's place can still be read:
  // "skill attack: 6 0 20" keeps the 0 between target and skill. With all words zero the colon
  // goes as well, so an attack without a target reads "5 attack".
  std::string out = std::to_string(agent) + " " + name;
  if (!words.empty()) out += ":";
  for (const std::string& w : words) out += " " + w;
  return out;
}
// Short text for fields that are held as floats. %g keeps six significant digits, so -0.1f widened
// to double prints as "-0.1", and 0 prints as "0", which Line can then cut from the end. Use B
// instead where the queue holds the float as a word.
std::string G(float value) {
  char text[32];
  snprintf(text, sizeof(text), "%g", double(value));
  return text;
}

// The record the HUD reads of a character (with or without a view).
std::string Record(uint32_t agent) {
  // Uses the find call and not AvCharDataGet, and a null result becomes a line of its own, so a
  // missing record fails the row's comparison and does not crash the probe.
  const CCharData* d = AvCharDataFind(agent);
  if (!d) return "no record";
  char text[200];
  // Each bar prints the lower of its value and its pending value, so a drop shows as soon as
  // either of them has it. Agent 8's energy reads 1 until float id 33 sends a pending 0.5, then
  // 0.5. The status is in hexadecimal, the other integers in decimal.
  snprintf(text, sizeof(text),
           "level %u guild %u team %u idle %u prof %u/%u energy %g/%u rate %g health %g/%u "
           "status %x",
           d->level, d->guild, d->teamColor, d->idleVariant, d->primary, d->secondary,
           double(std::min(d->energy.value, d->energy.pending)), d->energy.maximum,
           double(d->energy.pendingRate), double(std::min(d->health.value, d->health.pending)),
           d->health.maximum, d->status);
  return text;
}

// One case of a test. Run clears what was observed, calls setup, delivers the bytes, collects the
// lines and then appends the probe's line if there is one. The expected list must match in full
// and in order, so an extra queued effect or log line fails the row as surely as a missing one.
struct Row {
  const char* name;
  std::vector<uint8_t> bytes;  // what the server sends
  Lines expected;              // queued lines, notices, log lines, then the probe's line
  std::function<std::string()> probe = nullptr;
  std::function<void()> setup = nullptr;  // before the bytes
};

// The view's animation row, marked 0 by the row's set-up: a rebuilt model
// plays the appearance animation (6).
std::string Animation(uint32_t agent) {
  // The agent must have a view, since the pointer is used directly. SetUp asserts views for agents
  // 4, 5 and 6; for agent 8 use Record, which reads the record alone.
  return "animation " + std::to_string(AvCharFind(agent)->m_animation);
}
void MarkAnimation(uint32_t agent, uint32_t animation) {
  // Without the mark a row could pass on the 6 left by the row before it, as views live through
  // the whole test. The row for type 19 marks 60 instead, to see that a looping animation is
  // ended.
  AvCharFind(agent)->m_animation = animation;
}

// Builds a small world of a player, two monsters and a gadget, feeds server bytes through the wire
// and turns what the views queued into text. The fixture is set up anew for each test, so records
// start fresh there, while the rows inside one test share them: agent 8 ends the value types at
// level 20 and reads 255 again in the float ids.
class AvCharEventTest : public AvCharTest {
 protected:
  void SetUp() override {
    AvCharTest::SetUp();
    m_wire = std::make_unique<CharWire>();
    AvTestSkillsInstall();
    // The ground effect's model file, read at once.
    m_effects.assign(CONST_EFFECTS * CONST_EFFECT_BYTES, 0);
    // The file id goes to byte 4 of row 7, the place AvCharEffectModelFile reads it from. The
    // other rows stay zero, so their effects name file 0.
    memcpy(&m_effects[kGroundEffect * CONST_EFFECT_BYTES + 4], &kGroundFile, 4);
    // The table is a member so that it lives as long as the override may read it. TearDown sets
    // the override back to null while the vector still exists.
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, m_effects.data());
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    // The only model here with a texture list, which names file 0x900 by its path. The gadget, the
    // skeleton and the player parts are written with geometry and skeleton alone.
    WriteStream(kGroundFile, MDL_STREAM_EXPANDED,
                Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(Skeleton()),
                      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
    // Answers ready for any handle, so the ground effect row can count its ghost directly after
    // the delivery, without waiting for a load. The hook is global and has to be removed in
    // TearDown.
    ModelPreloadSetReadyForTest([](HandleRec*) { return true; });
    // The gadget kind with a model file.
    WriteStream(kGadgetFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    GadgetCliContext* gadgets = GadgetCliGetContext();
    // Growing comes first because the next statement writes kinds[2]. A failed assertion here
    // leaves SetUp at once; gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(gadgets && GadgetCliGrowKinds(gadgets, kGadgetKind));
    gadgets->kinds[kGadgetKind] = {kGadgetFile, 6, 100, true, u"Chest"};
    // The player composites of the test data set (the controlled player's
    // view is built from them).
    constexpr uint32_t kSkeletonFile = 0x7200, kPartFiles = 0x7210;
    for (uint32_t file : CpsTestPlayerPartFiles(kPartFiles))
      WriteStream(file, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    WriteStream(kSkeletonFile, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
    const std::vector<uint8_t> composites =
        CpsTestBuild(CpsTestPlayerData(kSkeletonFile, kPartFiles));
    // The composites must be parsed before the agents are created below, as the controlled
    // player's view is built from them during that creation.
    ASSERT_TRUE(CompositeDataParse(composites.data(), unsigned(composites.size())));
    // The characters, made by the character client as the agents come.
    CharCliGetContext()->localPlayerId = kMe;
    SetPlayer(kMe);
    // Player number and agent id are both 4, and the class is the player base plus that number.
    // Agent 8 is deliberately not created: the rows that use it show that a record takes values
    // with no view to queue anything on.
    CharTestCreateAgent(kMe, KRZ_AGENTDEF_CHAR, CHAR_CLASS_PLAYER_BASE + kMe, 0, 100, 100);
    CharTestCreateAgent(kAgent, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 0, 500, 0);
    CharTestCreateAgent(kTarget, KRZ_AGENTDEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 0, 600, 0);
    CharTestCreateAgent(kGadget, KRZ_AGENTDEF_GADGET, kGadgetKind, 0, 700, 0);
    // Observe uses these views and the gadget without a null check, so a failed creation has to
    // stop the test here.
    ASSERT_TRUE(AvCharFind(kMe) && AvCharFind(kAgent) && AvCharFind(kTarget));
    ASSERT_TRUE(AvGadgetFind(kGadget));
    // The 0xED messages carry no agent, and their numbers are expected on agent 4. That holds only
    // if setting localPlayerId before the creation made agent 4 the controlled character, which is
    // checked here.
    const CCharacter* me = CharCliGetContext()->playerControlledChar;
    ASSERT_TRUE(me && me->m_agent == kMe);
  }
  void TearDown() override {
    // The test hooks are global, so each one set in SetUp is taken back here; left in place, they
    // would reach into the next test. The wire goes before the base fixture, and the composite
    // data is freed after it.
    ModelPreloadSetReadyForTest(nullptr);
    ConstDataOverrideForTest(CONST_TABLE_EFFECT, nullptr);
    AvTestSkillsRemove();
    m_wire.reset();
    GadgetCliGetContext()->kinds.clear();
    AvCharTest::TearDown();
    CompositeDataFree();
  }
  // Every view's queues emptied, the notices, logs and refusals forgotten.
  void Clear() {
    // Agent 0 is included because its view is the hidden shared one, and the gadget impact row
    // queues an action there too. Only the queues are emptied: levels, guilds, bars and flags stay
    // for the rows that follow.
    for (uint32_t agent : {0u, kMe, kAgent, kTarget})
      if (CCharView* view = AvCharFind(agent)) view->DropQueues();
    if (CGadgetView* gadget = AvGadgetFind(kGadget)) gadget->DropQueued();
    // A refusal is logged once per entry id and reason, so without this reset a second refusal of
    // the same sort would be silent. Mannequin index 64 and the six parts are both REFUSE_VALUE on
    // entry 0x3086, and both rows expect a log line.
    AvRefuseResetForTest();
    // Called for their side effect: reading the notices and the log lines also empties them, and
    // the results are dropped.
    Notices();
    Logs();
  }
  // What the views queued, the notices and the log lines since Clear.
  Lines Observe() {
    Lines out;
    // The order of the output is fixed: by agent 0, 4, 5, 6, actions before effects for each, then
    // the gadget, the notices and the logs. Expected lists follow it, so "0 projectile impact"
    // comes before the gadget's action. Which of an action and an effect was queued first cannot
    // be seen here.
    for (uint32_t agent : {0u, kMe, kAgent, kTarget}) {
      CCharView* view = AvCharFind(agent);
      for (ActionChar* a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a)) {
        std::vector<std::string> words;
        for (uint32_t p : a->params) words.push_back(std::to_string(p));
        out.push_back(Line(agent, ActionName(a->code), words));
      }
      // Only e3 and e4 print as floats. A health amount lies in e2 and appears as its bits, while
      // a bar change of -0.1 lies in e3 and reads as such. The flags differ in place too: "-0.1 0
      // 0 0 0 1" has its 1 in e8, and the health kinds' 2 and 3 are in e5.
      for (EffectChar* e = view->m_effectQueue.Head(); e; e = view->m_effectQueue.Next(e))
        out.push_back(Line(agent, EffectName(e->code),
                           {std::to_string(e->e1), std::to_string(e->e2), G(e->e3), G(e->e4),
                            std::to_string(e->e5), std::to_string(e->e6), std::to_string(e->e7),
                            std::to_string(e->e8)}));
    }
    // Gadget actions print their code as a number in front of the parameters, so 11 there is the
    // code and 78 after it the projectile's key.
    CGadgetView* gadget = AvGadgetFind(kGadget);
    for (ActionChar* a = gadget->m_actions.Head(); a; a = gadget->m_actions.Next(a)) {
      std::vector<std::string> words = {std::to_string(a->code)};
      for (uint32_t p : a->params) words.push_back(std::to_string(p));
      out.push_back(Line(kGadget, "gadget action", words));
    }
    for (const AvTestNotice& n : Notices()) {
      // The id prints in hexadecimal without a prefix, at most eight digits and the terminator, so
      // 16 bytes are enough. The fields follow as text: "notice 10000014 5 20" is agent 5 at level
      // 20.
      char id[16];
      snprintf(id, sizeof(id), "%x", n.id);
      out.push_back(std::string("notice ") + id + " " + n.fields);
    }
    for (const std::string& line : Logs()) out.push_back("log " + line);
    return out;
  }
  void Run(const std::vector<Row>& rows) {
    // The rows build on each other and must keep their order. Level 20 is agent 5's first from the
    // server and shows no effect, 21 is then a rise and queues one, and the refused 256 leaves 21.
    // Moving or removing one changes what the later rows see.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      Clear();
      if (row.setup) row.setup();
      // A delivery that returns 0 ends the whole run, since later rows depend on this one. A
      // mismatch in the lines below is only recorded, and the next row still runs.
      ASSERT_NE(m_wire->Deliver(row.bytes), 0u);
      // Collected before the probe runs, so anything the probe itself logs stays out of the
      // comparison.
      Lines got = Observe();
      if (row.probe) got.push_back(row.probe());
      EXPECT_EQ(got, row.expected);
    }
  }
  std::unique_ptr<CharWire> m_wire;
  std::vector<uint8_t> m_effects;
};

// The level the view's own query returns. After a rise it already reads 21 although the level
// effect is still in the queue, so the record does not wait for the effect to play.
std::string Level(uint32_t agent) { return "level " + std::to_string(AvGetCharLevel(agent)); }
std::string Mannequins() {
  // The count is one past the highest index used, not the number of figures: setting index 3 gives
  // 4, and placing index 63 gives 64 while that slot still counts as empty. Clearing index 3
  // leaves it at 64.
  std::string out = "mannequins " + std::to_string(AvMannequinCount());
  for (uint32_t index : {3u, 63u}) out += AvMannequinIsEmpty(index) ? " empty" : " set";
  return out;
}

// The agent value types (0x9E, 0x9F).
TEST_F(AvCharEventTest, AgentValueTypes) {
  const std::string a = std::to_string(kAgent), t = std::to_string(kTarget);
  // Agent 8's record grows through these rows: idle 3 from type 31, level 20 from 36, health
  // maximum 150 from 42, guild 9 from 65. Each expected record line therefore also holds the
  // values of the rows above it.
  Run({
      // 0, 14 and 15: the costume record changed; the view is built again.
      {"0: costume",
       Join({Value(0, kAgent, 0, 77)}),
       {"log Composite: Missing skeleton [race 0, sex 1, profession 0]",
        "log Composite: Substituting [race 0, sex 1, profession 1]", "animation 6"},
       [] { return Animation(kAgent); },
       [] { MarkAnimation(kAgent, 0); }},
      {"14: a dialog button",
       Join({Value(14, kAgent, 1, 0)}),
       {"log Composite: Missing skeleton [race 0, sex 1, profession 0]",
        "log Composite: Substituting [race 0, sex 1, profession 1]", "animation 6"},
       [] { return Animation(kAgent); },
       [] { MarkAnimation(kAgent, 0); }},
      {"0 without a view", Join({Value(0, kFar, 0, 77)}), {}},
      {"1", Join({Value(1, kAgent, 0, 0)}), {a + " attack hit"}},
      {"2", Join({Value(2, kAgent, 0, 0)}), {a + " attack hit late"}},
      {"3", Join({Value(3, kAgent, 0, 0)}), {a + " attack stop"}},
      {"4: the plain attack on the source",
       Join({Value(4, kAgent, kTarget, 0)}),
       {a + " attack: " + t}},
      {"4 with the source at the id limit: no target",
       Join({Value(4, kAgent, kLimit, 0)}),
       {a + " attack",
        "log Character event 0x1004: agent 65536 at or above the id limit taken as none "
        "(AgentId=5)"}},
      {"9: the next attack is special",
       Join({Value(9, kAgent, 0, 0), Value(4, kAgent, kTarget, 0)}),
       {a + " attack: " + t + " 0 0 1"}},
      {"11: glow",
       Join({Value(11, kAgent, 0, 3)}),
       {"glow 1"},
       [] {
         return "glow " + std::to_string((AvCharFind(kAgent)->m_charState & CHAR_VIEW_GLOW) != 0);
       }},
      {"11: glow id out of range",
       Join({Value(11, kTarget, 0, 12)}),
       {"log Glow id 12 out of range", "glow 0"},
       [] {
         // Agent 6 is used because agent 5 still has the glow bit from the row before. Id 12
         // passes the event table unchecked and is refused by the glow command, so the log line
         // has no entry id in front.
         return "glow " + std::to_string((AvCharFind(kTarget)->m_charState & CHAR_VIEW_GLOW) != 0);
       }},
      {"12", Join({Value(12, kAgent, 0, 0)}), {a + " shake"}},
      {"13", Join({Value(13, kAgent, 0, 0)}), {a + " composite refresh"}},
      {"19: a looping animation ends",
       Join({Value(19, kAgent, 0, 0)}),
       {"idle"},
       [] { return AvCharFind(kAgent)->m_animation == 60 ? "looping" : "idle"; },
       [] { MarkAnimation(kAgent, 60); }},
      {"20: the source's effect",
       Join({Value(20, kAgent, kTarget, 33)}),
       {a + " model: " + t + " 33"}},
      {"21: the agent as its own source",
       Join({Value(21, kAgent, 0, 33)}),
       {a + " model: " + a + " 33"}},
      {"22 with none of C, D, E",
       Join({Value(24, kAgent, 0, 2), Value(23, kAgent, 0, 1), Value(22, kAgent, 0, 90)}),
       {a + " emote: 90 1 2"}},
      {"22 with C",
       Join({Value(25, kAgent, 0, 2), Value(22, kAgent, 0, 90)}),
       {a + " profession emote: 90 2"}},
      {"22 with D",
       Join({Value(26, kAgent, 0, 3), Value(22, kAgent, 0, 90)}),
       {a + " tiered emote: 90 3"}},
      {"22 with E",
       Join({Value(27, kAgent, 0, 4), Value(22, kAgent, 0, 90)}),
       {a + " counted emote: 90 4"}},
      {"28: looping",
       Join({Value(24, kAgent, 0, 2), Value(28, kAgent, 0, 90)}),
       {a + " emote: 90 16 2"}},
      {"29: a green number", Join({Value(29, kAgent, 0, 12)}), {a + " number: 12"}},
      {"30", Join({Value(30, kAgent, 0, 2)}), {a + " drop carried: 2"}},
      {"31: idle variant",
       Join({Value(31, kFar, 0, 3)}),
       {"level 255 guild 0 team 0 idle 3 prof 0/0 energy 1/0 rate 0 health 1/0 status 0"},
       [] { return Record(kFar); }},
      {"36 without a view: the record",
       Join({Value(36, kFar, 0, 20)}),
       {"notice 10000014 8 20",
        "level 20 guild 0 team 0 idle 3 prof 0/0 energy 1/0 rate 0 health 1/0 status 0"},
       [] { return Record(kFar); }},
      {"36 with a view: the first level shows no effect",
       Join({Value(36, kAgent, 0, 20)}),
       {"notice 10000014 5 20", "level 20"},
       [] { return Level(kAgent); }},
      {"37 with a view: a rise shows the level effect",
       Join({Value(37, kAgent, 0, 21)}),
       {a + " level: 21", "level 21"},
       [] { return Level(kAgent); }},
      {"36: level 256 refused",
       Join({Value(36, kAgent, 0, 256)}),
       {"log Character event 0x1024: level 256 above 255 (AgentId=5) ignored", "level 21"},
       [] { return Level(kAgent); }},
      {"38: defence", Join({Value(38, kAgent, kTarget, 2)}), {a + " defence: " + t + " 2"}},
      {"39: cape",
       Join({Value(39, kAgent, 0, 0)}),
       {"cape off 1"},
       [] {
         // The flag has the opposite sense of the argument: value 0 asks for no cape and sets the
         // bit, so the probe reads 1.
         return "cape off " +
                std::to_string((AvCharFind(kAgent)->m_charState & CHAR_VIEW_CAPE_OFF) != 0);
       }},
      {"41: the energy bar's maximum", Join({Value(41, kAgent, 0, 300)}), {a + " bar max: 0 300"}},
      {"42 without a view: the health bar's",
       Join({Value(42, kFar, 0, 150)}),
       {"level 20 guild 0 team 0 idle 3 prof 0/0 energy 1/0 rate 0 health 1/150 status 0"},
       [] { return Record(kFar); }},
      {"45", Join({Value(45, kAgent, 0, 0)}), {a + " skill interrupt"}},
      {"57", Join({Value(57, kAgent, 0, 0)}), {a + " skill interrupt"}},
      {"46", Join({Value(46, kAgent, 0, 0)}), {a + " skill hit"}},
      {"47", Join({Value(47, kAgent, 0, 0)}), {a + " skill hit late"}},
      {"49", Join({Value(49, kAgent, 0, 0)}), {a + " skill end"}},
      {"50: the skill as an attack",
       Join({Value(50, kAgent, kTarget, kSkill)}),
       {a + " skill attack: " + t + " 0 " + std::to_string(kSkill)}},
      {"50: a skill past the table",
       Join({Value(50, kAgent, kTarget, CONST_SKILLS)}),
       {"log Character event 0x1032: skill 3433 past the skill table (AgentId=5) ignored"}},
      {"54", Join({Value(54, kAgent, 0, 7)}), {a + " base number: 0 7"}},
      {"58", Join({Value(58, kAgent, 0, 0)}), {a + " skill cancel"}},
      {"59: no view effect",
       Join({Value(59, kAgent, 0, 0)}),
       {"log Character event 0x103b: no command takes entry 0x103b (AgentId=5) ignored"}},
      {"60: the skill cast",
       Join({Value(60, kAgent, kTarget, kSkill)}),
       {a + " skill activate: " + t + " " + std::to_string(kSkill)}},
      {"60: a skill past the table",
       Join({Value(60, kAgent, kTarget, 0x1FFFF)}),
       {"log Character event 0x103c: skill 65535 past the skill table (AgentId=5) ignored"}},
      {"65: guild",
       Join({Value(65, kFar, 0, 9)}),
       {"level 20 guild 9 team 0 idle 3 prof 0/0 energy 1/0 rate 0 health 1/150 status 0"},
       [] { return Record(kFar); }},
      {"66: the items applied again", Join({Value(66, kAgent, 0, 1)}), {}},
      // Types with no entry: the pending words, 48 (a notice of the
      // character client's own), 8.
      {"23, 48, 8",
       Join({Value(23, kAgent, 0, 1), Value(48, kAgent, 0, 1), Value(8, kAgent, 0, 0)}),
       {}},
      // 6 and 7: the aura on and off.
      {"6, 7",
       Join({Value(6, kAgent, 0, 3), Value(7, kAgent, 0, 3)}),
       {a + " aura: 3 1", a + " aura: 3"}},
  });
}

// The float ids (0xA1, 0xA2; the character client drops values that are not
// finite before this).
TEST_F(AvCharEventTest, FloatIds) {
  const std::string a = std::to_string(kAgent), t = std::to_string(kTarget);
  // Both -0.25 health rows with a probe on agent 5 end at 0.75, so the changes do not add up
  // across Clear. Agent 8's record does carry on: its health goes from 0.5 to 0.25 and then to 1
  // by type 32, while the energy stays at the 0.5 that id 33 set.
  Run({
      // 16 (17, 18 as kinds 1, 2): the health change from the source; the
      // pending skill (value type 10) has no field in the command.
      {"16",
       Join({Value(41, kAgent, 0, 200), Value(10, kAgent, 0, kSkill),
             FloatValue(16, kAgent, kTarget, -0.25f)}),
       {a + " bar max: 0 200", a + " health: " + t + " " + B(-0.25f),
        "level 7 guild 0 team 0 idle 0 prof 0/0 energy 1/200 rate 0 health 0.75/0 status 0"},
       [] { return Record(kAgent); }},
      {"17: no number",
       Join({FloatValue(17, kAgent, kTarget, -0.25f)}),
       {a + " health: " + t + " " + B(-0.25f) + " 0 0 2",
        "level 7 guild 0 team 0 idle 0 prof 0/0 energy 1/200 rate 0 health 0.75/0 status 0"},
       [] { return Record(kAgent); }},
      {"18: no number, critical",
       Join({FloatValue(18, kAgent, kTarget, -0.25f)}),
       {a + " health: " + t + " " + B(-0.25f) + " 0 0 3"}},
      {"16 without a view: the record",
       Join({Value(42, kFar, 0, 400), FloatValue(16, kFar, kTarget, -0.5f)}),
       {"level 255 guild 0 team 0 idle 0 prof 0/0 energy 1/0 rate 0 health 0.5/400 status 0"},
       [] { return Record(kFar); }},
      {"16 with the source at the id limit",
       Join({FloatValue(16, kAgent, kLimit, -0.25f)}),
       {a + " health: 0 " + B(-0.25f),
        "log Character event 0x2010: agent 65536 at or above the id limit taken as none "
        "(AgentId=5)"}},
      {"33, 34: pending fractions",
       Join({FloatValue(33, kFar, 0, 0.5f), FloatValue(34, kFar, 0, 0.25f)}),
       {"level 255 guild 0 team 0 idle 0 prof 0/0 energy 0.5/0 rate 0 health 0.25/400 status 0"},
       [] { return Record(kFar); }},
      {"43, 44: rates",
       Join({FloatValue(43, kAgent, 0, 0.1f), FloatValue(44, kAgent, 0, -0.2f)}),
       {a + " bar rate: 0 " + B(0.1f), a + " bar rate: 1 " + B(-0.2f)}},
      {"52, 53: the energy bar",
       Join({FloatValue(52, kAgent, kTarget, -0.1f), FloatValue(53, kAgent, kTarget, -0.1f)}),
       {a + " bar change: " + t + " 0 -0.1", a + " bar change: " + t + " 0 -0.1 0 0 0 0 1"}},
      {"55, 56: the health bar",
       Join({FloatValue(55, kAgent, kTarget, -0.1f), FloatValue(56, kAgent, kTarget, -0.1f)}),
       {a + " bar change: " + t + " 1 -0.1", a + " bar change: " + t + " 1 -0.1 0 0 0 0 1"}},
      {"61: the next activation's time",
       Join({FloatValue(61, kAgent, 0, 1.5f)}),
       {a + " skill time: " + B(1.5f)}},
      {"61: a negative time",
       Join({FloatValue(61, kAgent, 0, -1.0f)}),
       {"log Character event 0x203d: negative skill time (AgentId=5) ignored"}},
      {"62", Join({FloatValue(62, kAgent, 0, 0.2f)}), {a + " energy delta: 0 " + B(0.2f)}},
      {"63", Join({FloatValue(63, kAgent, 0, 0.75f)}), {a + " timed animation: " + B(0.75f)}},
      {"35: the timed animation of 0.4 s",
       Join({Value(35, kAgent, 0, 0)}),
       {a + " timed animation: " + B(0.4f)}},
      {"63: no time",
       Join({FloatValue(63, kAgent, 0, 0)}),
       {"log Character event 0x203f: animation time not positive (AgentId=5) ignored"}},
      {"32: the health bar full, its rate 0",
       Join({Value(32, kFar, 0, 0)}),
       {"level 255 guild 0 team 0 idle 0 prof 0/0 energy 0.5/0 rate 0 health 1/400 status 0"},
       [] { return Record(kFar); }},
  });
}

// The forwarded messages and the named entries.
TEST_F(AvCharEventTest, MessagesAndNamedEntries) {
  const std::string me = std::to_string(kMe), a = std::to_string(kAgent),
                    t = std::to_string(kTarget);
  // Messages are logged as 0x3000 plus their number. The mannequin entries name no agent and log
  // AgentId=0. For 0x5B the entry's agent is the player, 4, and the marked character is an
  // argument, so the marker is queued on agent 6 and a bad id logs AgentId=4.
  Run({
      {"0x35: attack timing",
       Join({Msg(0x35).U32(kAgent).U32(Bits(1.5f)).U32(Bits(0.8f))}),
       {"timing 1.5 0.8"},
       [] {
         // The timing is written to the view at once and nothing is queued, so the fields are read
         // directly. An interval of 0 is finite and passes the event's checks; the command refuses
         // it, with a log line in its own words.
         const CCharView* v = AvCharFind(kAgent);
         return "timing " + G(v->m_attackInterval) + " " + G(v->m_attackModifier);
       }},
      {"0x35: zero refused by the view",
       Join({Msg(0x35).U32(kAgent).U32(0).U32(Bits(0.8f))}),
       {"log (AgentId=5) attack timing 0, 0.8 refused"}},
      {"0x47: team colour without a view",
       Join({Msg(0x47).U32(kFar).U8(3)}),
       {"level 255 guild 0 team 3 idle 0 prof 0/0 energy 1/0 rate 0 health 1/0 status 0"},
       [] { return Record(kFar); }},
      {"0x58: a player's class data",
       Join({Msg(0x58).U32(kMe).U32(kMe).U32(0).U8(1).U32(5).U32(6).Str(u"Me")}),
       {"log Composite: Missing skeleton [race 0, sex 0, profession 0]",
        "log Composite: Substituting [race 0, sex 0, profession 1]", "animation 6"},
       [] { return Animation(kMe); },
       [] { MarkAnimation(kMe, 0); }},
      {"0x5B: the controlled player's mark on an agent",
       Join({Msg(0x5B).U32(kMe).U32(kTarget).U32(2)}),
       {t + " marker: 2"}},
      {"0x5B: the agent at the id limit",
       Join({Msg(0x5B).U32(kMe).U32(kLimit).U32(2)}),
       {"log Character event 0x305b: agent 65536 at or above the id limit taken as none "
        "(AgentId=4)"}},
      {"0x86: a mannequin",
       Join({Mannequin(3, 2)}),
       {"log Composite: Missing skeleton [race 0, sex 0, profession 0]",
        "log Composite: Substituting [race 0, sex 0, profession 1]",
        "log Composite item 11 is not in the composite data",
        "log Composite item 12 is not in the composite data",
        "log Unknown composite 11 requested for manifest",
        "log Unknown composite 12 requested for manifest", "mannequins 4 set empty"},
       Mannequins},
      {"0x86: index 64",
       Join({Mannequin(64, 2)}),
       {"log Character event 0x3086: mannequin index 64 out of range (AgentId=0) ignored",
        "mannequins 4 set empty"},
       Mannequins},
      {"0x86: six parts",
       Join({Mannequin(63, 6)}),
       {"log Character event 0x3086: mannequin part count 6 above 5 (AgentId=0) ignored",
        "mannequins 4 set empty"},
       Mannequins},
      {"0x88: a placement",
       Join({Msg(0x88)
                 .U8(63)
                 .U32(Bits(10))
                 .U32(Bits(20))
                 .U32(Bits(-100))
                 .U32(Bits(1))
                 .U32(Bits(0))}),
       {"mannequins 64 set empty"},
       Mannequins},
      {"0x88: an infinite coordinate",
       Join({Msg(0x88)
                 .U8(62)
                 .U32(Bits(INFINITY))
                 .U32(Bits(20))
                 .U32(Bits(-100))
                 .U32(Bits(1))
                 .U32(Bits(0))}),
       {"log Character event 0x3088: argument 1 not finite (AgentId=0) ignored",
        "mannequins 64 set empty"},
       Mannequins},
      {"0x87: cleared", Join({Msg(0x87).U8(3)}), {"mannequins 64 empty empty"}, Mannequins},
      {"0x87: index 64",
       Join({Msg(0x87).U8(64)}),
       {"log Character event 0x3087: mannequin index 64 out of range (AgentId=0) ignored"}},
      {"0x9C: the energy bar's value and rate",
       Join({Msg(0x9C).U32(kAgent).U32(Bits(0.5f)).U32(Bits(0.1f))}),
       {a + " bar set: 0 " + B(0.5f) + " 0.1"}},
      {"0xA0: a ground effect",
       Join({Msg(0xA0)
                 .U32(Bits(10))
                 .U32(Bits(20))
                 .U16(0)
                 .U32(kAgent)
                 .U16(kGroundEffect)
                 .U8(4)
                 .U8(2)}),
       {"ghosts 1"},
       [] { return "ghosts " + std::to_string(GhostsGetActiveCount()); }},
      {"0xA0: at a point that is not finite",
       Join({Msg(0xA0)
                 .U32(Bits(NAN))
                 .U32(Bits(20))
                 .U16(0)
                 .U32(kAgent)
                 .U16(kGroundEffect)
                 .U8(4)
                 .U8(2)}),
       {"log Character event 0x30a0: argument 0 not finite (AgentId=5) ignored"}},
      {"0xA3: a projectile from a character",
       Join({Msg(0xA3)
                 .U32(kAgent)
                 .U32(Bits(600))
                 .U32(Bits(0))
                 .U16(0)
                 .U32(Bits(0.5f))
                 .U32(9)
                 .U32(77)
                 .U8(1)}),
       {a + " projectile: 77 " + B(0.5f) + " 9 " + B(600)}},
      {"0xA3: a projectile from a gadget",
       Join({Msg(0xA3)
                 .U32(kGadget)
                 .U32(Bits(600))
                 .U32(Bits(0))
                 .U16(0)
                 .U32(Bits(0.5f))
                 .U32(9)
                 .U32(78)
                 .U8(1)}),
       {std::to_string(kGadget) + " gadget action: 11 78 " + B(0.5f) + " 9 " + B(600)}},
      {"0xA3: a flight time that is not a number",
       Join({Msg(0xA3)
                 .U32(kAgent)
                 .U32(Bits(600))
                 .U32(Bits(0))
                 .U16(0)
                 .U32(Bits(NAN))
                 .U32(9)
                 .U32(77)
                 .U8(1)}),
       {"log Character event 0x30a3: argument 3 not finite (AgentId=5) ignored"}},
      {"0xA3: a negative flight time",
       Join({Msg(0xA3)
                 .U32(kAgent)
                 .U32(Bits(600))
                 .U32(Bits(0))
                 .U16(0)
                 .U32(Bits(-1))
                 .U32(9)
                 .U32(77)
                 .U8(1)}),
       {"log Character event 0x30a3: negative flight time (AgentId=5) ignored"}},
      {"0xA5: professions without a view",
       Join({Msg(0xA5).U32(kFar).U8(3).U8(4)}),
       {"notice 1000001d 8 3 4",
        "level 255 guild 0 team 3 idle 0 prof 3/4 energy 1/0 rate 0 health 1/0 status 0"},
       [] { return Record(kFar); }},
      {"0xA6: an impact on a character",
       Join({Msg(0xA6).U32(kAgent).U32(77).U32(1)}),
       {a + " projectile impact: 77 1"}},
      {"0xA6: an impact on a gadget",
       Join({Msg(0xA6).U32(kGadget).U32(78).U32(1)}),
       {"0 projectile impact: 78 1", std::to_string(kGadget) + " gadget action: 12 78 1"}},
      {"0xAD: the class used for looks",
       Join({Msg(0xAD).U32(kAgent).U32(2)}),
       {"animation 6"},
       [] { return Animation(kAgent); },
       [] { MarkAnimation(kAgent, 0); }},
      {"0xBD: the dialog",
       Join({Msg(0xBD).U32(kAgent)}),
       {"animation 6"},
       [] { return Animation(kAgent); },
       [] { MarkAnimation(kAgent, 0); }},
      {"0xBD without a view", Join({Msg(0xBD).U32(kFar)}), {}},
      {"0xEF: status", Join({Msg(0xEF).U32(kAgent).U32(2)}), {a + " status: 2"}},
      {"0xF0: status sync", Join({Msg(0xF0).U32(kAgent).U32(2)}), {a + " status sync: 2"}},
      {"0x6E: an item on a part", Join({Msg(0x6E).U32(kAgent).U32(2).U32(9)}), {a + " equip: 2 9"}},
      {"0x6E: the part cleared", Join({Msg(0x6E).U32(kAgent).U32(2).U32(0)}), {a + " unequip: 2"}},
      // Statistics of the controlled character: 0 as a green number, the
      // others coloured by kind.
      {"0xED: statistic 0", Join({Msg(0xED).U32(0).U32(5)}), {me + " number: 5"}},
      {"0xED: statistic 3", Join({Msg(0xED).U32(3).U32(6)}), {me + " coloured number: 1 6"}},
  });
}

}  // namespace
