// The character messages received. Every handler copies its record (the
// message layer reuses it for the next message) into a struct of fixed-width
// slots checked against its definition at compile time, rebuilds the
// operation's arguments on its own stack and calls the operation; it always
// returns 1. The definitions are the wire's contract: one wrong word
// desynchronises the whole connection, so each is written as tabled.
#include "krz/char/cli/charclirecv.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "krz/char/chardata.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclientry.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclisend.h"
#include "krz/char/cli/charclitext.h"

namespace {

// Descriptor words of the character channel.
enum : uint32_t {
  A = 0x10,     // agent id (32-bit value)
  // In the sized descriptors the low byte is the kind of field and the bits above it are the size:
  // 0x204 is a 2-byte integer, 0x7a17 a text of 0x7a = 122 characters, 0x1000b a block of 0x100 =
  // 256 bytes. The size of an integer is its width in the message only. In the record the handlers
  // read, it fills a whole 32-bit slot, which is why U1 and U2 fields are uint32_t members below.
  U1 = 0x104,   // unsigned integers of 1, 2 and 4 bytes
  U2 = 0x204,
  U4 = 0x404,
  POS = 0x12,   // x and y of a position
  W3 = 0x3,     // three words
  T6 = 0x617,   // texts of 6, 8, 32, 64, 122 and 128 characters with the terminator
  T8 = 0x817,
  T32 = 0x2017,
  T64 = 0x4017,
  T122 = 0x7a17,
  T128 = 0x8017,
  // An array descriptor and the V after it match one List<N> in the record struct. V has no member
  // of its own.
  L4 = 0x42b,   // arrays of at most 4 .. 128 32-bit elements, each followed by V
  L8 = 0x82b,
  L16 = 0x102b,
  L32 = 0x202b,
  L48 = 0x302b,
  L64 = 0x402b,
  L128 = 0x802b,
  B256 = 0x1000b,  // a block of at most 256 bytes, followed by V
  V = 0x6,
  // The struct for this holds a count and then room for all 32 items, however many arrived. Each
  // following field becomes one slot of an item.
  S32 = 0x200c,    // a list of at most 32 items: the fields after it
};

// The record form of an array: the count comes first, then room for the maximum. Only the first
// count elements belong to the current message, so a handler must not pass on or read v beyond
// them.
template <unsigned N>
struct List {
  uint32_t count;
  uint32_t v[N];
};

// Copies the bytes out rather than casting the pointer, so the record needs no particular
// alignment or type. T must be trivially copyable and exactly as large as the record, which the
// assertion in HANDLE establishes for each struct read this way.
template <class T>
T Read(const void* record) {
  T r;
  memcpy(&r, record, sizeof r);
  return r;
}

// Reinterprets the bits and does not convert the number: slot 0x3F800000 becomes 1.0f, where a
// plain cast would give 1065353216.0f. Definitions list such fields as U4, so only the handler
// tells a float from an integer.
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
// Reads three slots: the two of a POS at k as float bits, and slot k + 2 as an integer. It
// therefore fits only where a plane field directly follows the POS. The next field after them is
// at k + 3.
CharPosition Pos(const uint32_t* f, unsigned k) { return {F(f[k]), F(f[k + 1]), f[k + 2]}; }
// Takes the same three slots as Pos; the fourth member does not come from the message and is set
// to 0.
CharMapPosition MapPos(const uint32_t* f, unsigned k) { return {F(f[k]), F(f[k + 1]), f[k + 2], 0}; }

// A definition of 32-bit slots only (integers, agents, positions, words).
constexpr bool WordsOnly(const uint32_t* def, uint32_t words) {
  // Starts at 1 because def[0] is the message id, whose value could otherwise be mistaken for a
  // descriptor. The count in words includes that id.
  for (uint32_t n = 1; n < words; ++n) {
    uint32_t type = MSG_FIELD_TYPE_GET(def[n]);
    // The accepted kinds have a fixed number of slots, so the literal indexes in a handler stay
    // right. A text or array before a field would shift it by its whole capacity; such messages
    // have to use REC and HANDLE.
    if (type != MSG_FIELD_DWORD && type != MSG_FIELD_VEC2 && type != MSG_FIELD_VEC3 &&
        type != MSG_FIELD_INT)
      return false;
  }
  // A definition holding just the id, such as 0xaa, never enters the loop and is accepted.
  return true;
}

// A message of 32-bit slots: f[0] is the id, f[k] the k-th slot (a position
// takes two slots, a three-word field three).
#define WORDS(idv, ...)                                                                 \
  constexpr uint32_t kDef##idv[] = {idv __VA_OPT__(, ) __VA_ARGS__};                    \
  static_assert(WordsOnly(kDef##idv, uint32_t(std::size(kDef##idv))));                  \
  void Body##idv(const uint32_t* f);                                                    \
  uint32_t Recv##idv(const void* record, uintptr_t) {                                   \
    uint32_t f[MsgDefGetSendBytes(kDef##idv) / 4];                                      \
    memcpy(f, record, sizeof f);                                                        \
    Body##idv(f);                                                                       \
    return 1;                                                                           \
  }                                                                                     \
  void Body##idv([[maybe_unused]] const uint32_t* f)

// A message with texts, arrays or a list: its struct follows the definition.
#define REC(idv, ...)                                                     \
  constexpr uint32_t kDef##idv[] = {idv, __VA_ARGS__};                    \
  struct Rec##idv
// Has to follow the struct opened by REC, since sizeof needs the complete type, and must spell the
// id the same way because the names are pasted from it. The assertion compares total sizes only:
// two swapped members of equal size still compile, so check the member order against the
// definition by eye. The body receives a temporary copy, so pointers into r, such as r.name, are
// valid only until the operation returns.
#define HANDLE(idv)                                                       \
  static_assert(MsgDefGetSendBytes(kDef##idv) == sizeof(Rec##idv));       \
  void Body##idv(const Rec##idv& r);                                      \
  uint32_t Recv##idv(const void* record, uintptr_t) {                     \
    Body##idv(Read<Rec##idv>(record));                                    \
    return 1;                                                             \
  }                                                                       \
  void Body##idv(const Rec##idv& r)

// --- account name record, players, classes and agents

REC(0x30, T32, U4, U4, U4, U4, U4, U4) {
  // Slot 0 of each record is the message id. The handlers don't use it, but without the member
  // every later one would be read four bytes too early.
  uint32_t id;
  wchar name[32];
  uint32_t values[6];
};
HANDLE(0x30) { CharCliAccountInfoCreate(r.name, r.values); }

REC(0x31, T32) {
  uint32_t id;
  wchar name[32];
};
HANDLE(0x31) { CharCliAccountNameSet(r.name); }

// f + 1 skips the message id, so the operation sees the six values as an array starting at index
// 0.
WORDS(0x32, U4, U4, U4, U4, U4, U4) { CharCliAccountInfoSet(f + 1); }

REC(0x33, T64) {
  uint32_t id;
  wchar text[64];
};
HANDLE(0x33) { CharCliNotifyText28(r.text); }

WORDS(0x34, U2, A) { CharCliPartyUpdate(f[1], f[2]); }
// Both U4 slots carry float bits, hence F; passing f[2] directly would convert the bit pattern to
// a huge number.
WORDS(0x35, A, U4, U4) { CharCliAgentViewForward0(f[1], F(f[2]), F(f[3])); }
WORDS(0x36, A, U4) { CharCliAttribChangeConfirm(f[1], f[2]); }
WORDS(0x37, A, U1, U1) { CharCliAttribStateCreate(f[1], f[2], f[3]); }
WORDS(0x38, A, U1) { CharCliAttribSetPointsAvail(f[1], f[2]); }
WORDS(0x39, A, U1) { CharCliAttribSetPointsTotal(f[1], f[2]); }

// Three lists of equal length one after another.
REC(0x3a, A, L48, V) {
  uint32_t id;
  uint32_t agent;
  List<48> list;
};
// A count of 6 gives n = 2, with the lists at v[0], v[2] and v[4]; a full array of 48 gives three
// lists of 16.
HANDLE(0x3a) {
  // The division rounds down, so with a count that is no multiple of 3 the last one or two
  // elements are left out: 7 also gives n = 2 and v[6] is not used.
  unsigned n = r.list.count / 3;
  CharCliAttribSetAll(r.agent, n, r.list.v, r.list.v + n, r.list.v + 2 * n);
}

WORDS(0x3b, A, U1, U1, U1) { CharCliAttribSet(f[1], f[2], f[3], f[4]); }

REC(0x3c, T8, T128, U1, U4) {
  uint32_t id;
  wchar text1[8];
  wchar text2[128];
  uint32_t value1, value2;
};
HANDLE(0x3c) { CharCliNotifyText29(r.text1, r.text2, r.value1, r.value2); }

WORDS(0x3d, A) { CharCliAgentRemove(f[1]); }
WORDS(0x3e, A, A, U2, U4, U4) { CharCliBuffSourceAdd(f[1], f[2], f[3], f[4], f[5]); }
WORDS(0x3f, A, U4) { CharCliBuffSourceRemove(f[1], f[2]); }
WORDS(0x40, A, A, U2, U4, U4) { CharCliBuffTargetAdd(f[1], f[2], f[3], f[4], f[5]); }
// Unlike 0x40 this has one agent only, and its last slot is a float where the untimed form passes
// an integer.
WORDS(0x41, A, U2, U4, U4, U4) { CharCliBuffTargetAddTimed(f[1], f[2], f[3], f[4], F(f[5])); }
WORDS(0x42, A, U4, U4, U4) { CharCliBuffTargetExtendTimed(f[1], f[2], f[3], F(f[4])); }
WORDS(0x43, A, U4) { CharCliBuffTargetRemove(f[1], f[2]); }
WORDS(0x44, U4, U4) { CharCliNotify70(F(f[1]), F(f[2])); }
WORDS(0x45, U4, U4, A) { CharCliNotify72(F(f[1]), F(f[2]), f[3]); }
// The POS takes slots 3 and 4 and its plane slot 5, which MapPos reads together.
WORDS(0x46, U4, U4, POS, U2) { CharCliNotify73(F(f[1]), F(f[2]), MapPos(f, 3)); }
WORDS(0x47, A, U1) { CharCliAgentViewForward6(f[1], f[2]); }

// --- challenges

REC(0x48, U4, POS, U2, U2, U4, T8, T8, T8, U2) {
  uint32_t id;
  uint32_t challenge;
  uint32_t xy[2];
  uint32_t plane, map, flags;
  wchar name[8], description[8], third[8];
  uint32_t value;
};
HANDLE(0x48) {
  CharMapPosition marker = {F(r.xy[0]), F(r.xy[1]), r.plane, 0};
  CharCliChallengeAdd(r.challenge, marker, r.map, r.flags, r.name, r.description, r.third, r.value);
}

WORDS(0x49, U4) { CharCliChallengeComplete(f[1]); }

REC(0x4a, L64, V) {
  uint32_t id;
  List<64> bits;
};
// The array counts 32-bit words while the operation takes a length in bytes, hence the factor 4: a
// full array of 64 words is 256 bytes.
HANDLE(0x4a) {
  CharCliChallengeSetCompleted(r.bits.count * 4, reinterpret_cast<const uint8_t*>(r.bits.v));
}

REC(0x4b, U4, T128, T128) {
  uint32_t id;
  uint32_t challenge;
  wchar objective1[128], objective2[128];
};
HANDLE(0x4b) { CharCliChallengeSetDetails(r.challenge, r.objective1, r.objective2); }

// Slots: 1 the challenge, 2 and 3 the POS, 4 its plane, 5 the last value. Counting the POS as one
// slot would pass the plane in place of that value.
WORDS(0x4c, U4, POS, U2, U2) { CharCliChallengeSetMarker(f[1], MapPos(f, 2), f[5]); }
WORDS(0x4d, U4, U4, U4) { CharCliNotify150(f[1], f[2], f[3]); }

REC(0x4f, U4, U4, T8, T8, T8, U2) {
  uint32_t id;
  uint32_t challenge, flags;
  wchar name[8], description[8], third[8];
  uint32_t value;
};
// Passes the same values as 0x48 without the marker and the map.
HANDLE(0x4f) {
  CharCliChallengeAddInfo(r.challenge, r.flags, r.name, r.description, r.third, r.value);
}

WORDS(0x50, U4, POS, U2, U2) { CharCliChallengeSetPosition(f[1], MapPos(f, 2), f[5]); }
WORDS(0x51, U4) { CharCliChallengeRemove(f[1]); }
WORDS(0x52, U4, POS, U2, U2) { CharCliChallengeSetActivePosition(f[1], MapPos(f, 2), f[5]); }

REC(0x53, U4, T128) {
  uint32_t id;
  uint32_t challenge;
  wchar text[128];
};
HANDLE(0x53) { CharCliChallengeSetText2(r.challenge, r.text); }

// --- classes and players

REC(0x55, U4, U4, U4, U4, U4, U4, U1, U1, T8) {
  uint32_t id;
  uint32_t f[8];  // fields 1 .. 8
  wchar name[8];
};
// r.f starts at field 1, so r.f[k] is field k + 1; the WORDS handlers have f[0] as the id and f[k]
// as field k. Keep the two numberings apart when moving code between them.
HANDLE(0x55) {
  // Word 6 is not in the message and is always 0, so field 8 goes to word 7 rather than word 6.
  // Fields 7 and 8 are one byte wide in the message, so words 5 and 7 are at most 255 here.
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {r.f[1], r.f[2], r.f[3], r.f[4],
                                                r.f[5], r.f[6], 0,      r.f[7]};
  CharCliClassSetData(r.f[0], data, r.name);
}

// At most 8 composite words (the definition's own limit).
REC(0x56, U4, L8, V) {
  uint32_t id;
  uint32_t classIndex;
  List<8> ids;
};
// Entries beyond the count are 0 in the local array, not whatever the record held there. The copy
// relies on the count keeping to the definition's limit: 8 elements are 32 bytes, exactly the
// array.
HANDLE(0x56) {
  uint32_t ids[8] = {};
  memcpy(ids, r.ids.v, r.ids.count * 4);
  CharCliClassSetIds(r.classIndex, r.ids.count, ids);
}

REC(0x57, U4, T32) {
  uint32_t id;
  uint32_t player;
  wchar name[32];
};
HANDLE(0x57) { CharCliPlayerSetName(r.player, r.name); }

// Field 6 arrives and is not passed on.
REC(0x58, U4, A, U4, U1, U4, U4, T32) {
  uint32_t id;
  uint32_t player, agent, look, value4, value5, value6;
  wchar name[32];
};
// The words are not in message order: value5 goes to word 4 and value4 to word 6. Word 5 is not
// sent but decoded from the look, which also goes whole into word 3. Word 7 is 0 because this
// message has nothing for it, so a player's level can't come from class data and stays unknown
// until an agent value brings it.
HANDLE(0x58) {
  const uint32_t data[CHAR_CLASS_DATA_WORDS] = {
      0, 0, 0, r.look, r.value5, CharDataAppearanceDecode(3, r.look), r.value4, 0};
  CharCliPlayerSet(r.player, r.agent, data, r.name);
}

// The player's agent id and data words read as 0 afterwards, but its plain and encoded names stay
// available.
WORDS(0x59, U4) { CharCliPlayerRemove(f[1]); }
WORDS(0x5a, U4) { CharCliSetClientFlags(f[1]); }
WORDS(0x5b, A, A, U4) { CharCliControlledViewForward(f[1], f[2], f[3]); }

// --- coded texts

REC(0x5c, T122) {
  uint32_t id;
  wchar piece[122];
};
HANDLE(0x5c) { CharCliTextAppend(r.piece); }

WORDS(0x5d, U2, U1) { CharCliTextMessagePlayer(f[1], f[2]); }

REC(0x5e, A, U1, T8) {
  uint32_t id;
  uint32_t agent, value;
  wchar data[8];
};
// The text data goes before the value in the call, the reverse of their order in the message; the
// same holds for 0x5f.
HANDLE(0x5e) { CharCliTextMessageAgent(r.agent, r.data, r.value); }

REC(0x5f, U1, T32, T6) {
  uint32_t id;
  uint32_t value;
  wchar sender[32];
  wchar data[6];
};
HANDLE(0x5f) { CharCliTextMessageNamed(r.sender, r.data, r.value); }

WORDS(0x60, U2, U1) { CharCliTextMessageAbout(f[1], f[2]); }

// --- heroes, hot keys and the map point

WORDS(0x61, A, U4) { CharCliSetAiMode(f[1], f[2]); }
WORDS(0x62, A, A) { CharCliSetTargetAgent(f[1], f[2]); }
WORDS(0x63, A, U1, U1) { CharCliHotKeySetFlag(f[1], f[2], f[3]); }
WORDS(0x64, A, U1) { CharCliHotKeySetFlags(f[1], f[2]); }
// This operation takes x, y and plane as separate arguments, so the slots are passed one by one
// instead of through MapPos.
WORDS(0x65, A, POS, U2) { CharCliCommandMoveToPoint(f[1], F(f[2]), F(f[3]), f[4]); }
WORDS(0x66, POS, U2) { CharCliSetMapPoint(MapPos(f, 1)); }
WORDS(0x67, A, U2, U4) { CharCliHotKeySetCasting(f[1], f[2], f[3]); }
WORDS(0x68, A) { CharCliHotKeyClearCasting(f[1]); }
WORDS(0x69, U4) { CharCliUnlockAdd(f[1]); }
WORDS(0x6a, U1, U4) { CharCliNotify34(f[1], f[2]); }
WORDS(0x6b, U4, U4, U4) { CharCliNotify151(f[1], f[2], f[3]); }
WORDS(0x6c, A, U4, U4) { CharCliAgentSetWeapons(f[1], f + 2); }
// f + 2 skips the id and the agent, leaving the nine equipment words as one array.
WORDS(0x6d, A, U4, U4, U4, U4, U4, U4, U4, U4, U4) { CharCliAgentSetEquipment(f[1], f + 2); }
WORDS(0x6e, A, U4, U4) { CharCliAgentSetEquipmentSlot(f[1], f[2], f[3]); }
WORDS(0x6f, U1) { CharCliSetWord35(f[1]); }
WORDS(0x70, A) { CharCliTrackedAgentAdd(f[1]); }
WORDS(0x71, U2, A, U4, U4) { CharCliHeroActivate(f[1], f[2], f[3], f[4]); }

// The short form: no look, zero appearance and colours, no name.
WORDS(0x72, U2, U1, U1, U1, U4, U4, U1, U1) {
  // The empty initialiser matters: it leaves the look, the appearance, the colours and the name
  // pointer zero, as this message has no fields for them.
  CharHeroMsgData data = {};
  data.level = f[2];
  // Slots 3 to 7 fill values[0] to values[4]. They differ in width in the message, but each is one
  // slot here, so a single loop can copy them.
  for (unsigned n = 0; n < 5; ++n) data.values[n] = f[3 + n];
  data.disabled = f[8];
  CharCliHeroDataAdd(f[1], data);
}

REC(0x73, U2, U1, U1, U1, U4, U4, U1, U1, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, T32) {
  uint32_t id;
  uint32_t f[19];  // fields 1 .. 19
  wchar name[32];
};
// Fills the same structure as 0x72, but every index is one lower because r.f has no id in front:
// the level is f[2] there and r.f[1] here.
HANDLE(0x73) {
  CharHeroMsgData data = {};
  data.level = r.f[1];
  for (unsigned n = 0; n < 5; ++n) data.values[n] = r.f[2 + n];
  data.disabled = r.f[7];
  data.look = r.f[8];
  // Appearance starts at r.f[9] and colours at r.f[14], so the two runs meet without overlap when
  // there are 5 words of each; the last colour is then r.f[18], the end of the 19 slots. A
  // different word count needs a changed definition and changed offsets.
  for (unsigned n = 0; n < CHAR_HERO_APPEARANCE_WORDS; ++n) {
    data.appearance[n] = r.f[9 + n];
    data.colors[n] = r.f[14 + n];
  }
  // Points into the local copy of the record and not to storage of its own, so it is valid only
  // for the call below.
  data.name = r.name;
  CharCliHeroDataAdd(r.f[0], data);
}

WORDS(0x74, A) { CharCliHeroDeactivate(f[1]); }
WORDS(0x75, U2) { CharCliHeroDisable(f[1]); }
WORDS(0x76, U2) { CharCliHeroEnable(f[1]); }

// One 30-word record per item: {a, 0, 20, b, 0, c, d, 0, e ? 2 : 0, 0 ...}.
REC(0x77, U1, S32, U2, U1, U4, U4, U1) {
  uint32_t id;
  uint32_t value;
  uint32_t count;
  struct {
    uint32_t a, b, c, d, e;
  } items[32];
};
// The outgoing records are much wider than the five words received per item. The zero initialiser
// supplies every word the loop does not set.
HANDLE(0x77) {
  uint32_t records[32][CHAR_B5_RECORD_WORDS] = {};
  for (unsigned n = 0; n < r.count; ++n) {
    uint32_t* word = records[n];
    word[0] = r.items[n].a;
    word[2] = 20;
    word[3] = r.items[n].b;
    word[5] = r.items[n].c;
    word[6] = r.items[n].d;
    // Any non-zero byte becomes 2; the received value itself is not passed on.
    word[8] = r.items[n].e ? 2 : 0;
  }
  // records[0] is the start of one continuous block: record n begins n * CHAR_B5_RECORD_WORDS
  // words in, and the operation gets the number of records, not of words.
  CharCliNotifyB5(r.value, r.count, records[0]);
}

WORDS(0x78, U2, U4) { CharCliHeroDataSetValue(f[1], f[2]); }

// --- hints and words

REC(0x79, U4, T8, U4, U4, U4) {
  uint32_t id;
  uint32_t hint;
  wchar data[8];
  uint32_t seconds, value, value2;
};
HANDLE(0x79) { CharCliHintShow(r.hint, r.data, r.seconds, r.value, r.value2); }

WORDS(0x7a, U4) { CharCliHintClose(f[1]); }
WORDS(0x7b, U4) { CharCliSetWord7B(f[1]); }
WORDS(0x7c, U4) { CharCliSetWord7C(f[1]); }

REC(0x7d, U1, T128, U4, U4) {
  uint32_t id;
  uint32_t value;
  wchar text[128];
  uint32_t value3, value4;
};
// The notice holds a pointer to the text in the local copy, so it describes the message only while
// the call lasts.
HANDLE(0x7d) { CharCliNotifyA1(CharNoticeA1{r.value, r.text, r.value3, r.value4}); }

REC(0x7f, T122) {
  uint32_t id;
  wchar piece[122];
};
HANDLE(0x7f) { CharCliText2Append(r.piece); }

WORDS(0x80, A) { CharCliText2Complete(f[1]); }
WORDS(0x81, A, U2) { CharCliNotifySkillOwned(f[1], f[2]); }
// The record {value, kind, flags}: the byte field picks the notice.
WORDS(0x82, A, U1, U4) { CharCliNotifyEvent40(f[2], f[1], f[3]); }

// --- accumulated lists

REC(0x83, L16, V) {
  uint32_t id;
  List<16> list;
};
HANDLE(0x83) { CharCliAccumIntAdd(r.list.count, r.list.v); }

WORDS(0x84, U1) { CharCliAccumIntNotifyB6(f[1]); }
WORDS(0x85, U1) { CharCliAccumIntNotifyB7(f[1]); }

// --- agent view forwards and the explored grid

WORDS(0x86, U1, U4, U4, U4, U4, U4, U4, U4, U2, U2, U2, U2, U2, U1, U1, U1, U1, U1) {
  // The tail is three arrays of five: slots 4 to 8 (4-byte fields), 9 to 13 (2-byte fields) and 14
  // to 18 (1-byte fields). Each begins where the previous one ends, so a field added before them
  // moves all three offsets.
  CharCliAgentViewForward1(f[1], f[2], f[3], f + 4, f + 9, f + 14);
}
WORDS(0x87, U1) { CharCliAgentViewForward2(f[1]); }
WORDS(0x88, U1, W3, POS) {
  // The three-word field takes slots 2 to 4, which puts the POS at 5 and 6. No plane follows, so
  // neither Pos nor MapPos fits here.
  const float xy[2] = {F(f[5]), F(f[6])};
  CharCliAgentViewForward3(f[1], f + 2, xy);
}

REC(0x89, L64, V) {
  uint32_t id;
  List<64> words;
};
HANDLE(0x89) { CharCliMapInitAppend(r.words.count, r.words.v); }

WORDS(0x8a, U4, U4, U4) { CharCliMapInitBegin(f[1], f[2], f[3]); }
WORDS(0x8b, U4, U4) { CharCliMapMarkSpan(f[1], f[2]); }

REC(0x8c, U4, POS, U2, U1, U4, U4, T8) {
  uint32_t id;
  uint32_t marker;
  uint32_t xy[2];
  uint32_t plane, value1, value2, value3;
  wchar text[8];
};
HANDLE(0x8c) {
  CharMapPosition position = {F(r.xy[0]), F(r.xy[1]), r.plane, 0};
  CharCliMapMarkerSet(r.marker, position, r.value1, r.value2, r.value3, r.text);
}

WORDS(0x8d, U4) { CharCliMapMarkerRemove(f[1]); }
WORDS(0x8e, U4, U1) { CharCliMapMarkerSetValue(f[1], f[2]); }
WORDS(0x8f, U4, U4) { CharCliMapMarkerSetValue2(f[1], f[2]); }

// At most 16 knots, x in the low and y in the high 16 bits, both signed.
REC(0x90, U2, U4, L16, V) {
  uint32_t id;
  uint32_t value1, value2;
  List<16> knots;
};
// Each knot is one packed word: 0xFFFE0003 gives x = 3 from the low half and y = -2 from the high
// half.
HANDLE(0x90) {
  int32_t knots[16][2] = {};
  for (unsigned n = 0; n < r.knots.count; ++n) {
    // The cast to int16_t carries the sign; without it a half of 0xFFFE would widen to 65534
    // instead of -2.
    knots[n][0] = int16_t(r.knots.v[n] & 0xFFFF);
    knots[n][1] = int16_t(r.knots.v[n] >> 16);
  }
  CharCliNotify9C(r.value1, r.value2, r.knots.count, knots);
}

// Slot 1 is packed as the knots of 0x90 are, with two signed halves, low half first.
WORDS(0x91, U4, U4) {
  const int32_t halves[2] = {int16_t(f[1] & 0xFFFF), int16_t(f[1] >> 16)};
  CharCliNotify9D(halves, f[2]);
}
WORDS(0x92, A, U4) { CharCliAgentSetLink(f[1], f[2]); }

REC(0x93, L32, V, L32, V, L32, V, L32, V, L32, V) {
  uint32_t id;
  // The size assertion ties CHAR_MAP_SETS to the number of L32 arrays in the definition, so
  // changing either alone does not compile.
  List<32> sets[CHAR_MAP_SETS];
};
// Builds parallel arrays of lengths and pointers, one entry per set. Lengths are in bytes, so a
// set of 32 words gives 128. The pointers lead into the local copy and expire when the handler
// returns.
HANDLE(0x93) {
  unsigned bytes[CHAR_MAP_SETS];
  const uint8_t* data[CHAR_MAP_SETS];
  for (unsigned n = 0; n < CHAR_MAP_SETS; ++n) {
    bytes[n] = r.sets[n].count * 4;
    data[n] = reinterpret_cast<const uint8_t*>(r.sets[n].v);
  }
  CharCliMapFlagsSet(bytes, data);
}

WORDS(0x94, U2, U4) { CharCliMapFlagsUpdate(f[1], f[2]); }
WORDS(0x95, U4, U4, U4, U4, U4) { CharCliNotify153(f[1], f[2], f[3], f[4], f[5]); }

REC(0x96, U1, T128) {
  uint32_t id;
  uint32_t value;
  wchar data[128];
};
HANDLE(0x96) { CharCliQuadsNotify(r.value, r.data); }

WORDS(0x97, U1, U4, U4, U4) { CharCliQuadsAdd(f[1], f[2], f[3], f[4]); }
WORDS(0x98, U2, U1) { CharCliMapFlagsExtraAdd(f[1], f[2]); }
// A colour whose top byte is 0 is ignored: 0x00123456 leaves the agent's colour as it was,
// 0x10123456 replaces it.
WORDS(0x99, A, U4) { CharCliAgentSetColor(f[1], f[2]); }

REC(0x9a, A, T32) {
  uint32_t id;
  uint32_t agent;
  wchar name[32];
};
// Sending an agent the name it already has raises no notice, so a repeated message is harmless to
// listeners.
HANDLE(0x9a) { CharCliAgentSetName(r.agent, r.name); }

WORDS(0x9b, A, U4) { CharCliMoraleSet(f[1], f[2]); }
WORDS(0x9c, A, U4, U4) { CharCliAgentSetPair(f[1], F(f[2]), F(f[3])); }

REC(0x9d, A, T32, U1, T122) {
  uint32_t id;
  uint32_t value;
  wchar text[32];
  uint32_t value2;
  wchar text2[122];
};
// The second text comes before the second value in the call, although the value arrives first.
HANDLE(0x9d) { CharCliNotify0C(r.value, r.text, r.text2, r.value2); }

// --- agent values

WORDS(0x9e, U4, A, U4) { CharCliAgentUpdate(f[1], f[2], 0, f[3]); }
WORDS(0x9f, U4, A, A, U4) { CharCliAgentUpdate(f[1], f[2], f[3], f[4]); }
WORDS(0xa0, POS, U2, A, U2, U1, U1) {
  // Pos uses slots 1 to 3, so the agent is f[4], not f[2] as its place in the definition may
  // suggest.
  CharCliAgentViewForward4(Pos(f, 1), f[4], f[5], f[6], f[7]);
}
// Differs from 0x9e only in the last slot, which holds float bits here and so needs F and the
// float operation.
WORDS(0xa1, U4, A, U4) { CharCliAgentUpdateFloat(f[1], f[2], 0, F(f[3])); }
WORDS(0xa2, U4, A, A, U4) { CharCliAgentUpdateFloat(f[1], f[2], f[3], F(f[4])); }
WORDS(0xa3, A, POS, U2, U4, U4, U4, U1) {
  // The position takes slots 2 to 4. Of the four slots after it only the first is a float.
  CharCliAgentViewForward7(f[1], Pos(f, 2), F(f[5]), f[6], f[7], f[8]);
}

REC(0xa4, A, T122) {
  uint32_t id;
  uint32_t value;
  wchar data[122];
};
HANDLE(0xa4) { CharCliNotify17(r.value, r.data); }

WORDS(0xa5, A, U1, U1) { CharCliAgentViewForward5(f[1], f[2], f[3]); }
WORDS(0xa6, A, U4, U4) { CharCliAgentViewForward8(f[1], f[2], f[3]); }
WORDS(0xa7, POS, U2, U4) { CharCliPlaySoundAt(Pos(f, 1), f[4]); }
WORDS(0xa8, A, U4) { CharCliAgentPlaySound(f[1], f[2]); }
WORDS(0xa9, A, U4, U4) { CharCliDisplayAdd(f[1], f[2], f[3]); }
// With no fields the definition is the id alone and f has one slot, which the body leaves unused.
WORDS(0xaa) { CharCliLogClear(); }
WORDS(0xab, A, U1) { CharCliObserverSetFocusAgent(f[1], f[2]); }
WORDS(0xac, U4, U1) { CharCliObserverSetFocusPoint(f[1], f[2]); }
// A class of 0 removes the override. For an agent that is not a character the operation logs a
// line and changes nothing.
WORDS(0xad, A, U4) { CharCliAgentSetOverrideClass(f[1], f[2]); }

REC(0xae, T32) {
  uint32_t id;
  wchar name[32];
};
HANDLE(0xae) { CharCliSetPlayerName(r.name); }

// Slot 1 is the group's leader. The operation raises a notice for every member of that group, not
// only for the leader.
WORDS(0xaf, U2, U1) { CharCliPlayerSetGroupValue(f[1], f[2]); }
// Slot 1 is the player and slot 2 its leader; a leader of 0 takes the player out of its group.
// Repeating the current leader raises no notice.
WORDS(0xb0, U2, U2) { CharCliPlayerSetGroup(f[1], f[2]); }

// --- pets, preferences, professions, the text list and the mission log

REC(0xb1, A, A, T32, U4, U4, U4) {
  uint32_t id;
  uint32_t agent, owner;
  wchar name[32];
  uint32_t value3, value4, aiMode;
};
HANDLE(0xb1) { CharCliPetAdd(r.agent, r.owner, r.name, r.value3, r.value4, r.aiMode); }

WORDS(0xb2, A) { CharCliPetRemove(f[1]); }

REC(0xb3, A, T32) {
  uint32_t id;
  uint32_t agent;
  wchar name[32];
};
HANDLE(0xb3) { CharCliPetRename(r.agent, r.name); }

REC(0xb4, B256, V) {
  uint32_t id;
  uint32_t bytes;
  uint8_t data[256];
};
// The count of a B256 block is already in bytes, so it is passed as it is, without the factor 4
// the word arrays need.
HANDLE(0xb4) { CharCliPrefsReceive(r.bytes, r.data); }

WORDS(0xb5, A, U4) { CharCliProfessionSecondaryBits(f[1], f[2]); }
WORDS(0xb6, A, U1, U1, U1) { CharCliProfessionSet(f[1], f[2], f[3], f[4]); }

REC(0xb8, T128, U4) {
  uint32_t id;
  wchar text[128];
  uint32_t value;
};
HANDLE(0xb8) { CharCliTextListAdd(r.text, r.value); }

WORDS(0xb9) { CharCliTextListReset(); }

REC(0xba, U4, U4, T128) {
  uint32_t id;
  uint32_t entry, flags;
  wchar name[128];
};
HANDLE(0xba) { CharCliMissionLogAdd(r.entry, r.flags, r.name); }

WORDS(0xbb, U4) { CharCliMissionLogMark(f[1]); }

REC(0xbc, U4, T128) {
  uint32_t id;
  uint32_t entry;
  wchar name[128];
};
HANDLE(0xbc) { CharCliMissionLogSetText(r.entry, r.name); }

WORDS(0xbd, A) { CharCliAgentViewDialog(f[1]); }

// --- scores and event notices

REC(0xbe, L64, V) {
  uint32_t id;
  List<64> values;
};
HANDLE(0xbe) { CharCliScoreListAdd(r.values.count, r.values.v); }

REC(0xbf, U4, U4, U4, T128, T128) {
  uint32_t id;
  uint32_t value1, value2, value3;
  wchar text1[128], text2[128];
};
// Pairs each text with a value, so the arguments alternate while the message sends the three
// values first and both texts last.
HANDLE(0xbf) { CharCliNotify158(r.value1, r.text1, r.value2, r.text2, r.value3); }

WORDS(0xc0, U4, U4) { CharCliScoreSetAll(f[1], f[2]); }
WORDS(0xc1, U4, U4) { CharCliScoreAddTimeSlice(f[1], f[2]); }
WORDS(0xc2, U1, U4) { CharCliSkillNotify(f[1], f[2]); }
WORDS(0xc3, A) { CharCliSkillSetCaster(f[1]); }

REC(0xc4, U1, T122) {
  uint32_t id;
  uint32_t kind;
  wchar data[122];
};
HANDLE(0xc4) { CharCliSkillNotifyList(r.kind, r.data); }

WORDS(0xc5, U1, U4) { CharCliNotifyB4(f[1], f[2]); }

REC(0xc6, U1, U4, L16, V) {
  uint32_t id;
  uint32_t kind, value;
  List<16> words;
};
// As with 0x56, words beyond the count are 0 in the local array, and the copy depends on the count
// staying within 16.
HANDLE(0xc6) {
  uint32_t words[16] = {};
  memcpy(words, r.words.v, r.words.count * 4);
  CharCliSkillNotify2(r.kind, r.value, r.words.count, words);
}

WORDS(0xc7, U1, U4, U4) { CharCliSkillNotify3(f[1], f[2], f[3]); }
WORDS(0xc8, U1, U1) { CharCliSkillNotify4(f[1], f[2]); }
WORDS(0xc9, U1, U4) { CharCliSkillNotifyFloat(f[1], F(f[2])); }
WORDS(0xca, U1) { CharCliSkillNotifyPairs(f[1]); }
WORDS(0xcb, U1) { CharCliNotifyB9(f[1]); }
WORDS(0xcc, U1, U4, U1, U1) { CharCliSkillNotifyTyped(f[1], f[2], f[3], f[4]); }
WORDS(0xcd, U4, U4) { CharCliNotifyBA(f[1], f[2]); }

// --- skills

WORDS(0xce, A, U4) { CharCliAdrenalineGain(f[1], f[2]); }
WORDS(0xcf, A) { CharCliAdrenalineReset(f[1]); }
WORDS(0xd0, A, U2, U4, U4) { CharCliAdrenalineSet(f[1], f[2], f[3], f[4]); }
WORDS(0xd1, A, U2, U4) { CharCliAdrenalineSpend(f[1], f[2], f[3]); }

// The inventory sets take their word count.
REC(0xd2, L128, V) {
  uint32_t id;
  List<128> words;
};
HANDLE(0xd2) { CharCliSkillInventorySetBits(r.words.count, r.words.v); }

WORDS(0xd3) { CharCliAccumIntNotify52(); }
WORDS(0xd4) { CharCliNotify53(); }
// The field is unsigned in the message but the operation takes a signed number: 0xFFFFFFFF arrives
// as -1.
WORDS(0xd5, U2, U2, U4) { CharCliSkillInventoryReplace(f[1], f[2], int32_t(f[3])); }

REC(0xd6, L8, V) {
  uint32_t id;
  List<8> list;
};
// Leads to the same operation as 0x83; the two messages differ only in capacity, 8 elements here
// and 16 there. 0xd7 and 0xf8 form such a pair as well, with 4 and 16.
HANDLE(0xd6) { CharCliAccumIntAdd(r.list.count, r.list.v); }

REC(0xd7, L4, V) {
  uint32_t id;
  List<4> list;
};
HANDLE(0xd7) { CharCliAccumIntAdd1b(r.list.count, r.list.v); }

WORDS(0xd8, A, U1, U2, U4) { CharCliHotKeyAssign(f[1], f[2], f[3], f[4]); }

// The copies go on with the skills' count: copies beyond their own count are 0,
// never what an earlier message left in the record.
REC(0xd9, A, L8, V, L8, V, U1) {
  uint32_t id;
  uint32_t agent;
  List<8> skills;
  List<8> copies;
  uint32_t create;
};
// With 8 skills and 3 copies, copies[3] to copies[7] are 0. Passing r.copies.v directly would let
// the operation read up to the skills' count past the valid copies.
HANDLE(0xd9) {
  uint32_t copies[8] = {};
  memcpy(copies, r.copies.v, r.copies.count * 4);
  CharCliHotKeyLoad(r.agent, r.skills.count, r.skills.v, copies, r.create);
}

REC(0xda, L128, V) {
  uint32_t id;
  List<128> words;
};
HANDLE(0xda) { CharCliSkillInventorySetOwned(r.words.count, r.words.v); }

WORDS(0xdb, U2, U4) { CharCliSkillInventoryAddCopies(f[1], f[2]); }
WORDS(0xdc, U2, U4) { CharCliSkillInventorySetCopies(f[1], f[2]); }
WORDS(0xdd, U2) { CharCliSkillInventoryRemove(f[1]); }
WORDS(0xde, A, U4) { CharCliSetPrefs(f[1], f[2]); }

REC(0xdf, U1, L16, V) {
  uint32_t id;
  uint32_t which;
  List<16> list;
};
// Only a value of 2 gives true; every other value selects the same target as 0.
HANDLE(0xdf) { CharCliAccumIntAddTo(r.which == 2, r.list.count, r.list.v); }

WORDS(0xe0, U1) { CharCliAccumIntNotifyB8(f[1]); }
WORDS(0xe1, A, U2, U4) { CharCliSkillPendingRemove(f[1], f[2], f[3]); }
WORDS(0xe2, A, U2, U4) { CharCliSkillPendingRemove(f[1], f[2], f[3]); }
WORDS(0xe3, A, U2, U4) { CharCliSkillPendingAdd(f[1], f[2], f[3]); }
WORDS(0xe4, A, U2, U4, U4) { CharCliSkillRechargeStart(f[1], f[2], f[3], f[4]); }
WORDS(0xe5, A, U2, U4) { CharCliSkillRechargeEnd(f[1], f[2], f[3]); }
WORDS(0xe6, A, U2, U4) { CharCliSkillDisable(f[1], f[2], f[3]); }
// Has one more slot than 0xe4, and that last one is a float.
WORDS(0xe7, A, U2, U4, U4, U4) { CharCliSkillRechargeStartExact(f[1], f[2], f[3], f[4], F(f[5])); }

// --- statistics, titles, locations and votes

WORDS(0xe8, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4, U4) { CharCliStatsSet(f + 1); }
WORDS(0xe9, U4) { CharCliFactionSet0(f[1]); }
WORDS(0xea, U4) { CharCliFactionSet1(f[1]); }
WORDS(0xeb, U4) { CharCliFactionSet2(f[1]); }
WORDS(0xec, U4) { CharCliFactionSet3(f[1]); }
// The amount is signed, so one message can raise or lower the statistic.
WORDS(0xed, U4, U4) { CharCliStatAdd(f[1], int32_t(f[2])); }
WORDS(0xee, U4, U4) { CharCliStatsVisSet(f[1], f[2]); }
WORDS(0xef, A, U4) { CharCliAgentSetStatusA(f[1], f[2]); }
WORDS(0xf0, A, U4) { CharCliAgentSetStatusB(f[1], f[2]); }
WORDS(0xf1, U4) { CharCliSetTeamToken(f[1]); }

REC(0xf2, U4, U4, U4, T8) {
  uint32_t id;
  uint32_t tier, flags, number;
  wchar name[8];
};
HANDLE(0xf2) { CharCliTierSet(r.tier, r.flags, r.number, r.name); }

WORDS(0xf3, U2, U4) { CharCliPlayerSetValue(f[1], f[2]); }
WORDS(0xf4, U4, U4) { CharCliTitleSetValue(f[1], f[2]); }

REC(0xf5, U4, U4, U4, U4, U4, U4, U4, U4, U4, T8, T8) {
  uint32_t id;
  uint32_t title;
  // The size assertion ties CHAR_TITLE_WORDS to the number of U4 fields after the title in the
  // definition.
  uint32_t data[CHAR_TITLE_WORDS];
  wchar name[8], description[8];
};
HANDLE(0xf5) { CharCliTitleSet(r.title, r.data, r.name, r.description); }

WORDS(0xf6, U4, U4) { CharCliNotifyBB(f[1], f[2]); }
WORDS(0xf7, A) { CharCliAgentForget(f[1]); }

REC(0xf8, L16, V) {
  uint32_t id;
  List<16> list;
};
HANDLE(0xf8) { CharCliAccumIntAdd1b(r.list.count, r.list.v); }

REC(0xf9, L32, V) {
  uint32_t id;
  List<32> bits;
};
// Takes a length in bytes, so the word count is multiplied by 4; the skill inventory sets above
// take the word count unchanged.
HANDLE(0xf9) { CharCliLocationBitsSet(r.bits.count * 4, reinterpret_cast<const uint8_t*>(r.bits.v)); }

WORDS(0xfa, U2, U4, U4) { CharCliLocationBitsAdd(f[1], f[2], f[3]); }
WORDS(0xfb, U4, U4) { CharCliVoteSetCounts(f[1], f[2]); }

REC(0xfc, T32, U1) {
  uint32_t id;
  wchar text[32];
  uint32_t value;
};
HANDLE(0xfc) { CharCliVoteStart(r.text, r.value); }

// Joins the definition, its length and its handler by the pasted id. The length counts the id word
// too, so 0xaa has length 1. An id without both a definition and a handler does not compile.
#define ROW(idv) {kDef##idv, uint32_t(std::size(kDef##idv)), &Recv##idv}
// Rows run in ascending id order from 0x30 to 0xfc; 0x4e, 0x54, 0x7e and 0xb7 have none, which
// leaves 201. A new message needs its row here as well as its handler, since a handler without a
// row is not registered.
const MsgRecvRow kRows[] = {
    ROW(0x30), ROW(0x31), ROW(0x32), ROW(0x33), ROW(0x34), ROW(0x35), ROW(0x36), ROW(0x37),
    ROW(0x38), ROW(0x39), ROW(0x3a), ROW(0x3b), ROW(0x3c), ROW(0x3d), ROW(0x3e), ROW(0x3f),
    ROW(0x40), ROW(0x41), ROW(0x42), ROW(0x43), ROW(0x44), ROW(0x45), ROW(0x46), ROW(0x47),
    ROW(0x48), ROW(0x49), ROW(0x4a), ROW(0x4b), ROW(0x4c), ROW(0x4d), ROW(0x4f), ROW(0x50),
    ROW(0x51), ROW(0x52), ROW(0x53), ROW(0x55), ROW(0x56), ROW(0x57), ROW(0x58), ROW(0x59),
    ROW(0x5a), ROW(0x5b), ROW(0x5c), ROW(0x5d), ROW(0x5e), ROW(0x5f), ROW(0x60), ROW(0x61),
    ROW(0x62), ROW(0x63), ROW(0x64), ROW(0x65), ROW(0x66), ROW(0x67), ROW(0x68), ROW(0x69),
    ROW(0x6a), ROW(0x6b), ROW(0x6c), ROW(0x6d), ROW(0x6e), ROW(0x6f), ROW(0x70), ROW(0x71),
    ROW(0x72), ROW(0x73), ROW(0x74), ROW(0x75), ROW(0x76), ROW(0x77), ROW(0x78), ROW(0x79),
    ROW(0x7a), ROW(0x7b), ROW(0x7c), ROW(0x7d), ROW(0x7f), ROW(0x80), ROW(0x81), ROW(0x82),
    ROW(0x83), ROW(0x84), ROW(0x85), ROW(0x86), ROW(0x87), ROW(0x88), ROW(0x89), ROW(0x8a),
    ROW(0x8b), ROW(0x8c), ROW(0x8d), ROW(0x8e), ROW(0x8f), ROW(0x90), ROW(0x91), ROW(0x92),
    ROW(0x93), ROW(0x94), ROW(0x95), ROW(0x96), ROW(0x97), ROW(0x98), ROW(0x99), ROW(0x9a),
    ROW(0x9b), ROW(0x9c), ROW(0x9d), ROW(0x9e), ROW(0x9f), ROW(0xa0), ROW(0xa1), ROW(0xa2),
    ROW(0xa3), ROW(0xa4), ROW(0xa5), ROW(0xa6), ROW(0xa7), ROW(0xa8), ROW(0xa9), ROW(0xaa),
    ROW(0xab), ROW(0xac), ROW(0xad), ROW(0xae), ROW(0xaf), ROW(0xb0), ROW(0xb1), ROW(0xb2),
    ROW(0xb3), ROW(0xb4), ROW(0xb5), ROW(0xb6), ROW(0xb8), ROW(0xb9), ROW(0xba), ROW(0xbb),
    ROW(0xbc), ROW(0xbd), ROW(0xbe), ROW(0xbf), ROW(0xc0), ROW(0xc1), ROW(0xc2), ROW(0xc3),
    ROW(0xc4), ROW(0xc5), ROW(0xc6), ROW(0xc7), ROW(0xc8), ROW(0xc9), ROW(0xca), ROW(0xcb),
    ROW(0xcc), ROW(0xcd), ROW(0xce), ROW(0xcf), ROW(0xd0), ROW(0xd1), ROW(0xd2), ROW(0xd3),
    ROW(0xd4), ROW(0xd5), ROW(0xd6), ROW(0xd7), ROW(0xd8), ROW(0xd9), ROW(0xda), ROW(0xdb),
    ROW(0xdc), ROW(0xdd), ROW(0xde), ROW(0xdf), ROW(0xe0), ROW(0xe1), ROW(0xe2), ROW(0xe3),
    ROW(0xe4), ROW(0xe5), ROW(0xe6), ROW(0xe7), ROW(0xe8), ROW(0xe9), ROW(0xea), ROW(0xeb),
    ROW(0xec), ROW(0xed), ROW(0xee), ROW(0xef), ROW(0xf0), ROW(0xf1), ROW(0xf2), ROW(0xf3),
    ROW(0xf4), ROW(0xf5), ROW(0xf6), ROW(0xf7), ROW(0xf8), ROW(0xf9), ROW(0xfa), ROW(0xfb),
    ROW(0xfc),
};
// The length travels separately from the table, as CHAR_RECV_ROWS, so the two must agree or a
// reader would stop early or run past the end. This catches a missing or an extra row, but not one
// id listed twice in place of another.
static_assert(std::size(kRows) == CHAR_RECV_ROWS);

}  // namespace

// Returns the pointer alone; callers must use CHAR_RECV_ROWS as the length. The table is constant
// with static storage, so the pointer stays valid for the whole run.
const MsgRecvRow* CharRecvRows() { return kRows; }

void CharChannelRegister() {
  // Hands over both directions of the channel in one call: the send rows from the sending side and
  // the receive rows built above, each with its own count. The receive table, its definitions and
  // its handlers have static lifetime, so the pointers in the rows stay usable after this returns.
  MsgChannelRegister(0, nullptr, CharSendGetRows(), CHAR_SEND_ROWS, kRows, CHAR_RECV_ROWS);
}
