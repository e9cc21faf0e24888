// The mission client's messages on channel 0: the 15 send rows (0x86..0x94),
// the 67 receive rows (0x16d..0x1af) and their handlers. Every id the server
// may send has a row; the rows whose effects belong to the manifests are
// accepted and ignored until those are built.
#include <bit>
#include <iterator>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/map/mapapi.h"
#include "krz/agentview/avserver.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/mission/cli/msclimap.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/mission/modcli.h"
#include "krz/net/cli/gcapi.h"

namespace {

// Given to ModCliRefuse with each refusal, so that the log line shows which client turned the
// message down.
constexpr const char* kClient = "MissionCli";
// Short names that let the rows below read as field lists. In the record structs an integer or
// float field takes a full 32-bit slot whatever its width in the row, and a POS takes two floats.
constexpr uint32_t U8 = MODCLI_U8, U16 = MODCLI_U16, U32 = MODCLI_U32, F32 = MODCLI_F32,
                   POS = MODCLI_POS, VAR = MODCLI_VARDATA;

// The fixed effect files of the fireworks show: four particle textures, the sky
// texture and the sound. Empty until the content's ids are known: the show
// then runs with placeholder textures and no sound.
const wchar* const kFireworksFiles[6] = {u"", u"", u"", u"", u"", u""};

// Builds one constexpr array per message, with the id first and the fields after it. __VA_OPT__
// leaves out the comma when there are no fields, so MS_DEF(0x88) becomes kDef0x88[] = {0x88}. The
// id is pasted into the name, so it has to be spelled the same way wherever the array is used.
#define MS_DEF(id, ...) constexpr uint32_t kDef##id[] = {id __VA_OPT__(, ) __VA_ARGS__};

// ---- client to server
MS_DEF(0x86)
MS_DEF(0x87)
MS_DEF(0x88)
MS_DEF(0x89, ModCliStr(20), ModCliBlk(8))
MS_DEF(0x8a)
MS_DEF(0x8b, U16, U8)
MS_DEF(0x8c, U32)
MS_DEF(0x8d)
MS_DEF(0x8e, ModCliBlk(16))
MS_DEF(0x8f, U8, U8)
MS_DEF(0x90, ModCliVar(112, 1), VAR)
MS_DEF(0x91, U16)
MS_DEF(0x92, U8)
MS_DEF(0x93, U8)
MS_DEF(0x94, U32, U16, U8)

// ---- server to client
MS_DEF(0x16d, U8)
MS_DEF(0x16e)
MS_DEF(0x16f)
#define MS_TOURNAMENT U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, \
                      U16, U16, U32, U8, U8, U32, U8
MS_DEF(0x170, MS_TOURNAMENT)
MS_DEF(0x171, U32)
MS_DEF(0x172, U32)
MS_DEF(0x173, MS_TOURNAMENT)
MS_DEF(0x174, U32, U16, U8, ModCliStr(64))
MS_DEF(0x175, U32, U16)
MS_DEF(0x176, U32, U16, U8, ModCliStr(64))
MS_DEF(0x177, U16, ModCliStr(64), ModCliStr(6), U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8, U16,
       U16, U32, U32, U32, U8)
MS_DEF(0x178, U32, U16, U8)
MS_DEF(0x179, U8)
MS_DEF(0x17a)
MS_DEF(0x17b, U8, U8, U8, U8)
MS_DEF(0x17c, ModCliStr(20))
MS_DEF(0x17d)
MS_DEF(0x17e, U32)
MS_DEF(0x17f, ModCliStr(122), U8, U32, U32)
MS_DEF(0x180, U32)
MS_DEF(0x181, ModCliStr(122), U8)
MS_DEF(0x182, ModCliStr(128), U32)
MS_DEF(0x183, ModCliStr(128), ModCliStr(256))
MS_DEF(0x184, ModCliStr(128), U32)
MS_DEF(0x185, U32)
MS_DEF(0x186, ModCliBlk(16), ModCliStr(20), U16, ModCliVar(1024, 1), VAR)
MS_DEF(0x187)
MS_DEF(0x188)
MS_DEF(0x189, U32)
MS_DEF(0x18a, U8)
MS_DEF(0x18b, U16)
MS_DEF(0x18c)
MS_DEF(0x18d, U16, U16, U32)
MS_DEF(0x18e, U8, U32)
MS_DEF(0x18f, U16)
MS_DEF(0x190, U16, U8, U8, U8, U32, ModCliStr(64), ModCliItems(8), ModCliStr(20))
MS_DEF(0x191, U16, U8)
MS_DEF(0x192, U8)
MS_DEF(0x193, U32, POS, U16, U8, U8, ModCliBlk(8))
MS_DEF(0x194, ModCliVar(1024, 1), VAR)
MS_DEF(0x195, U8, U16, U32)
MS_DEF(0x196, U8)
MS_DEF(0x197, U32, U16, U8, U32, U8, U8)
MS_DEF(0x198, F32)
MS_DEF(0x199, U16)
MS_DEF(0x19a, ModCliStr(122))
MS_DEF(0x19b, U32, U16, U16, U8, U8, U8, ModCliItems(2), U8, U8, U8, U8, U8, U8, U8, U16, U8,
       ModCliStr(48))
MS_DEF(0x19c)
MS_DEF(0x19d, ModCliItems(16), U16, U32)
MS_DEF(0x19e, U8, ModCliStr(122), ModCliStr(122), U8, F32, F32, U32, U32)
MS_DEF(0x19f, U8)
MS_DEF(0x1a0, U8, U8, F32, F32, U32, U32)
MS_DEF(0x1a1, U8, ModCliStr(122), ModCliStr(122))
MS_DEF(0x1a2, U32, U16, U8, U32, U8, U8, U32, POS, U16, U8, U8, ModCliStr(20), ModCliBlk(8))
MS_DEF(0x1a3, ModCliBlk(24), U32, U8, U16, U8, U32)
MS_DEF(0x1a4, U8, U8, U32, ModCliStr(122), U32, ModCliStr(122), U32, U8, U8)
MS_DEF(0x1a5, U8)
MS_DEF(0x1a6, U8, U32)
MS_DEF(0x1a7, U8, U32)
MS_DEF(0x1a8, U8)
MS_DEF(0x1a9, U32)
MS_DEF(0x1aa, U16, U32, U32, ModCliStr(20))
MS_DEF(0x1ab, U16, U32, U8, U8, U8, ModCliStr(20))
MS_DEF(0x1ac, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, ModCliStr(32), ModCliStr(6))
MS_DEF(0x1ad, ModCliStr(122))
MS_DEF(0x1ae, U32)
MS_DEF(0x1af, U16, U8, U32)

// ---- packed records
struct RecEmpty {
  // Every record starts with its message id. The fields follow in the order of the message's
  // MS_DEF row, since handlers and senders reach them by struct layout alone.
  uint32_t msgId;
};
// Serves any message with a single field of up to 32 bits, in both directions. A float field
// arrives here as its raw bits.
struct RecValue {
  uint32_t msgId, value;
};
struct RecName {
  uint32_t msgId;
  wchar name[20];
  uint8_t bytes[8];
};
struct RecGuid {
  uint32_t msgId;
  uint8_t bytes[16];
};
struct RecTwo8 {
  uint32_t msgId, a, b;
};
// These checks compare sizes only. Changing a row without its struct usually stops the build, but
// two swapped fields of the same size still pass, so the order has to be compared by hand.
static_assert(MsgDefGetSendBytes(kDef0x88) == sizeof(RecEmpty));
static_assert(MsgDefGetSendBytes(kDef0x89) == sizeof(RecName));
static_assert(MsgDefGetSendBytes(kDef0x8e) == sizeof(RecGuid));
static_assert(MsgDefGetSendBytes(kDef0x8f) == sizeof(RecTwo8));

// The row has four U8 fields, yet each takes a 32-bit slot here, which makes 16 bytes of masks.
struct RecMasks {
  uint32_t msgId, masks[4];
};
static_assert(MsgDefGetSendBytes(kDef0x17b) == sizeof(RecMasks));
struct RecName20 {
  uint32_t msgId;
  wchar name[20];
};
static_assert(MsgDefGetSendBytes(kDef0x17c) == sizeof(RecName20));
// Shared by 0x182 and 0x184, which have the same fields. The handler tells them apart by msgId.
struct RecConfig {
  uint32_t msgId;
  wchar name[MISSION_CONFIG_NAME_CHARS];
  uint32_t value;
};
static_assert(MsgDefGetSendBytes(kDef0x182) == sizeof(RecConfig));
static_assert(MsgDefGetSendBytes(kDef0x184) == sizeof(RecConfig));
struct RecConfigText {
  uint32_t msgId;
  wchar name[MISSION_CONFIG_NAME_CHARS];
  wchar text[MISSION_CONFIG_STRING_CHARS];
};
static_assert(MsgDefGetSendBytes(kDef0x183) == sizeof(RecConfigText));
// The variable block has a fixed place of 1024 bytes, and count says how many of them are in use.
struct RecCharAccepted {
  uint32_t msgId;
  uint8_t guid[16];
  wchar name[20];
  uint32_t value;
  uint32_t count;
  uint8_t bytes[1024];
};
static_assert(MsgDefGetSendBytes(kDef0x186) == sizeof(RecCharAccepted));
// U8 (0x16d), U16 (0x18f), U32 (0x189) and F32 (0x198) each unpack to one 32-bit slot, so one
// struct fits all of these messages.
static_assert(MsgDefGetSendBytes(kDef0x16d) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x179) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x185) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x189) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x18a) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x18f) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x192) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x198) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x199) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x1a8) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x1a9) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x1ae) == sizeof(RecValue));
struct RecFade {
  uint32_t msgId, tagA, tagB, ms;
};
static_assert(MsgDefGetSendBytes(kDef0x18d) == sizeof(RecFade));
// The time stays a byte array on purpose. It starts at offset 28, and a 64-bit integer there would
// be aligned to 32, growing the struct from 36 to 40 bytes and breaking the size check.
struct RecMapLoad {
  uint32_t msgId, mapFile;
  float x, y;
  uint32_t unused, facing, connectFlags;
  uint8_t serverTime[8];
};
static_assert(MsgDefGetSendBytes(kDef0x193) == sizeof(RecMapLoad));
struct RecDescribe {
  uint32_t msgId, playerId, mapId, mapKind, district, language, observe;
};
static_assert(MsgDefGetSendBytes(kDef0x197) == sizeof(RecDescribe));
struct RecText122 {
  uint32_t msgId;
  wchar text[122];
};
static_assert(MsgDefGetSendBytes(kDef0x19a) == sizeof(RecText122));
static_assert(MsgDefGetSendBytes(kDef0x1ad) == sizeof(RecText122));
// The fields of 0x197 followed by those of 0x193, with the character name before the time. One
// message thus carries both the description and the load.
struct RecDescribeLoad {
  uint32_t msgId, playerId, mapId, mapKind, district, language, observe, mapFile;
  float x, y;
  uint32_t unused, facing, connectFlags;
  wchar name[20];
  uint8_t serverTime[8];
};
static_assert(MsgDefGetSendBytes(kDef0x1a2) == sizeof(RecDescribeLoad));
// The territory comes from a U8 field and is held unsigned here. OnConnectOther gives it back its
// sign.
struct RecConnectOther {
  uint32_t msgId;
  uint8_t target[MISSION_TARGET_BYTES];
  uint32_t value, territory, mapId, flag, value2;
};
static_assert(MsgDefGetSendBytes(kDef0x1a3) == sizeof(RecConnectOther));
struct RecSummaryAsk {
  uint32_t msgId, mapId, value8, value32;
};
static_assert(MsgDefGetSendBytes(kDef0x1af) == sizeof(RecSummaryAsk));

struct RecAnnounce {
  uint32_t msgId, kind, token;
};
static_assert(MsgDefGetSendBytes(kDef0x18e) == sizeof(RecAnnounce));
struct RecTeamAccount {
  uint32_t msgId, party, value, value2;
  wchar name[20];
};
static_assert(MsgDefGetSendBytes(kDef0x1aa) == sizeof(RecTeamAccount));
struct RecTeamParty {
  uint32_t msgId, party, token, flags, color, team;
  wchar name[20];
};
static_assert(MsgDefGetSendBytes(kDef0x1ab) == sizeof(RecTeamParty));
// The cape takes seven slots, from five U8, one U16 and one U8 in the row. The name and tag
// together have 38 characters, 76 bytes, so the struct needs no padding at its end.
struct RecTeamGuild {
  uint32_t msgId, party;
  uint32_t cape[TEAM_CAPE_WORDS];
  uint32_t value, value2;
  wchar name[32];
  wchar tag[6];
};
static_assert(MsgDefGetSendBytes(kDef0x1ac) == sizeof(RecTeamGuild));

// A plain cast without any check of id or size. A handler must name the struct whose size was
// asserted for its own row. Nothing is copied, so pointers taken from the result point into the
// record.
template <typename T>
const T& Rec(const void* record) {
  return *static_cast<const T*>(record);
}

// ---- handlers

uint32_t OnPlayerFlags(const void* record, uintptr_t) {
  uint32_t bits = Rec<RecValue>(record).value;
  MissionCliContext* context = MissionCliGetContext();
  // Only these three bits are cleared, so flags kept by other code, such as
  // MISSION_PLAYER_CONNECTED, survive. Clearing first also lets the server take a flag away: a
  // value of 2 after 3 drops FLAG_1 and keeps DEVELOPER.
  context->playerFlags &=
      ~(MISSION_PLAYER_FLAG_1 | MISSION_PLAYER_DEVELOPER | MISSION_PLAYER_GAME_MASTER);
  if (bits & 1) context->playerFlags |= MISSION_PLAYER_FLAG_1;
  if (bits & 2) context->playerFlags |= MISSION_PLAYER_DEVELOPER;
  if (bits & 4) context->playerFlags |= MISSION_PLAYER_GAME_MASTER;
  // The path query needs a current map, so MapIsCreated has to be tested first.
  if (MapIsCreated() && !MapPathIsValid()) {
    LogMsgA(2, "Client pathing data out of sync with server.  You may observe your character "
               "'warping' during movement.");
    // With path data that differs from the server's, the agents' sync warnings are switched off
    // after this one message.
    AgentDisableSyncWarnings();
  }
  // Sent after the flags are final. The notice carries no data, so listeners have to read the
  // flags from the context.
  ModCliNotify(MISSION_NOTICE_PLAYER_FLAGS, nullptr);
  return 1;
}

// Rows of the manifests, whose handling comes later: accepted, nothing changes.
uint32_t OnManifestIgnored(const void*, uintptr_t) { return 1; }

// The assembled text, terminated, for the notice; the buffer is emptied after.
const wchar* TextTerminated(MissionCliContext* context) {
  // The terminator goes into the buffer itself and counts as a character there. TextEmpty has to
  // follow, or the next piece would be added behind the zero and never be seen. With no pieces
  // received the result is an empty string.
  context->text.Add(0);
  return context->text.Data();
}
// Frees the buffer, which ends the life of the pointer TextTerminated returned. Resetting the flag
// allows the next text one log line of its own.
void TextEmpty(MissionCliContext* context) {
  context->text.Free();
  context->textDropLogged = false;
}

// Collects the pieces of a long text, one 0x1ad message each, until 0x179 or 0x17a delivers the
// whole and empties the buffer.
uint32_t OnTextAppend(const void* record, uintptr_t) {
  MissionCliContext* context = MissionCliGetContext();
  const wchar* text = Rec<RecText122>(record).text;
  unsigned chars = StrLen(text);
  // The subtraction cannot wrap here, since each append is cut to the room left and the terminator
  // is added only just before the buffer is emptied.
  unsigned room = MISSION_TEXT_MAX_CHARS - context->text.Count();
  // With room for 50 characters, a piece of 80 adds its first 50 and loses 30. Later pieces find
  // no room and add nothing.
  if (chars > room) {
    // Logs once per text, however many pieces overflow.
    if (!context->textDropLogged)
      LogMsgA(2, "MissionCli: assembled text above %u characters, the rest dropped",
              MISSION_TEXT_MAX_CHARS);
    context->textDropLogged = true;
    chars = room;
  }
  for (unsigned n = 0; n < chars; ++n) context->text.Add(text[n]);
  return 1;
}

uint32_t OnTextShow(const void* record, uintptr_t) {
  MissionCliContext* context = MissionCliGetContext();
  MissionNoticeAnnounce notice = {TextTerminated(context), nullptr, 0, -1.0f,
                                  Rec<RecValue>(record).value ? 0xff00ff00u : 0xffff0000u};
  // The notice points into the text buffer, so it has to be delivered before TextEmpty frees it. A
  // listener that keeps the text must copy it.
  ModCliNotify(MISSION_NOTICE_ANNOUNCE, &notice);
  TextEmpty(context);
  return 1;
}

// Delivers the same buffer as OnTextShow but as a plain text notice, without the choice that the
// value of 0x179 makes there.
uint32_t OnTextHand(const void*, uintptr_t) {
  MissionCliContext* context = MissionCliGetContext();
  MissionNoticeText notice = {TextTerminated(context)};
  ModCliNotify(MISSION_NOTICE_TEXT, &notice);
  TextEmpty(context);
  return 1;
}

uint32_t OnChapterMasks(const void* record, uintptr_t) {
  // The 16 bytes are the record's four 32-bit slots. The notice carries nothing, so the copy has
  // to be complete before it goes out.
  memcpy(MissionCliGetContext()->chapterMasks, Rec<RecMasks>(record).masks, 16);
  ModCliNotify(MISSION_NOTICE_CHAPTER_MASKS, nullptr);
  return 1;
}

uint32_t OnCharacterName(const void* record, uintptr_t) {
  MissionCliSetCharacterName(Rec<RecName20>(record).name);
  return 1;
}

// The name of a configuration message in 8 bits (characters above 0xff as '?').
void ConfigName(const wchar* name, char out[MISSION_CONFIG_NAME_CHARS]) {
  unsigned n = 0;
  // Testing n + 1 keeps one place for the terminator, so at most 127 characters are taken. The
  // letter 'A' (0x41) passes unchanged and 0x416 becomes '?', which means that names differing
  // only in such characters end up the same.
  for (; n + 1 < MISSION_CONFIG_NAME_CHARS && name[n]; ++n)
    out[n] = name[n] < 0x100 ? char(name[n]) : '?';
  out[n] = 0;
}

// Handles 0x182 and 0x184, whose msgId selects the first argument, 0 or 2. OnConfigText passes 1
// there, so the three messages store three kinds of entry through one function.
uint32_t OnConfig(const void* record, uintptr_t) {
  const auto& r = Rec<RecConfig>(record);
  char name[MISSION_CONFIG_NAME_CHARS];
  ConfigName(r.name, name);
  // A false result is reported as a full table, and the message is then refused.
  if (!MissionCliConfigSet(r.msgId == 0x182 ? 0 : 2, name, r.value, nullptr))
    return ModCliRefuse(kClient, r.msgId, "configuration table full");
  return 1;
}

uint32_t OnConfigText(const void* record, uintptr_t) {
  const auto& r = Rec<RecConfigText>(record);
  char name[MISSION_CONFIG_NAME_CHARS];
  ConfigName(r.name, name);
  // An empty text is passed on as null instead of as a pointer to an empty string.
  if (!MissionCliConfigSet(1, name, 0, r.text[0] ? r.text : nullptr))
    return ModCliRefuse(kClient, r.msgId, "configuration table full");
  return 1;
}

// The team table (0x1aa-0x1ac) and its announcements (0x18e).
uint32_t OnTeamAnnounce(const void* record, uintptr_t) {
  // The team functions work on the table they are given, so each team handler passes the one held
  // in the context.
  const auto& r = Rec<RecAnnounce>(record);
  MissionTeamAnnounce(&MissionCliGetContext()->team, r.kind, r.token);
  return 1;
}

// The team functions return null on success, or the reason for refusing as text. Null becomes the
// 1 that handlers return for an accepted message, and a reason goes to ModCliRefuse with the
// message id.
uint32_t TeamResult(uint32_t msgId, const char* refused) {
  return refused ? ModCliRefuse(kClient, msgId, refused) : 1;
}

uint32_t OnTeamAccount(const void* record, uintptr_t) {
  const auto& r = Rec<RecTeamAccount>(record);
  return TeamResult(r.msgId, MissionTeamSetAccount(&MissionCliGetContext()->team, r.party,
                                                   r.value, r.value2, r.name));
}

uint32_t OnTeamParty(const void* record, uintptr_t) {
  const auto& r = Rec<RecTeamParty>(record);
  return TeamResult(r.msgId, MissionTeamAddParty(&MissionCliGetContext()->team, r.party, r.token,
                                                 r.flags, r.color, r.team, r.name));
}

// The cape goes on as a pointer to the record's slots, so its length of TEAM_CAPE_WORDS is agreed
// between the struct and the team code.
uint32_t OnTeamGuild(const void* record, uintptr_t) {
  const auto& r = Rec<RecTeamGuild>(record);
  return TeamResult(r.msgId, MissionTeamSetGuild(&MissionCliGetContext()->team, r.party, r.cape,
                                                 r.value, r.value2, r.name, r.tag));
}

uint32_t OnAnnouncementNumber(const void* record, uintptr_t) {
  MissionCliGetContext()->announcementNumber = Rec<RecValue>(record).value;
  return 1;
}

uint32_t OnCharAccepted(const void* record, uintptr_t) {
  const auto& r = Rec<RecCharAccepted>(record);
  // Only the guid is copied into the notice. The name and the summary still point into the record,
  // so a listener that needs them later has to copy them during the notice.
  MissionNoticeCharAccepted notice = {};
  memcpy(notice.guid, r.guid, 16);
  notice.name = r.name;
  notice.value = r.value;
  // Listeners must read no more than this many bytes of the summary, because the array behind it
  // always has room for 1024.
  notice.summaryBytes = r.count;
  notice.summary = r.bytes;
  ModCliNotify(MISSION_NOTICE_CHAR_ACCEPTED, &notice);
  return 1;
}

uint32_t OnPvpMode(const void*, uintptr_t) {
  MissionCliOnPvpMode();
  return 1;
}

uint32_t OnCreateAsk(const void*, uintptr_t) {
  // The answer 0x88 is sent before the notice, so whatever a listener sends in response comes
  // after it.
  RecEmpty ack = {0x88};
  ModCliSend(&ack, sizeof(ack));
  ModCliNotify(MISSION_NOTICE_CREATE_ASK, nullptr);
  return 1;
}

uint32_t OnCreateRefused(const void* record, uintptr_t) {
  MissionNoticeValue notice = {Rec<RecValue>(record).value};
  ModCliNotify(MISSION_NOTICE_CREATE_REFUSED, &notice);
  return 1;
}

uint32_t OnCredits(const void* record, uintptr_t) {
  MissionNoticeValue notice = {Rec<RecValue>(record).value};
  ModCliNotify(MISSION_NOTICE_CREDITS, &notice);
  return 1;
}

// The row exists so that the id has a handler. The value is read by nobody and changes nothing.
uint32_t OnIgnored18b(const void*, uintptr_t) { return 1; }

uint32_t OnMapEntered(const void* record, uintptr_t param) {
  // Starting the refresh is the whole effect of this message. The call after it changes nothing
  // and supplies the return value 1.
  MissionCliStartRefresh();
  return OnManifestIgnored(record, param);
}

uint32_t OnEnvFade(const void* record, uintptr_t) {
  const auto& r = Rec<RecFade>(record);
  // MapEnvFade requires a current map, so without one the fade is dropped silently. The duration
  // arrives in milliseconds and goes on in seconds: 1500 becomes 1.5.
  if (MapIsCreated()) MapEnvFade(r.tagA, r.tagB, float(r.ms) / 1000.0f);
  return 1;
}

uint32_t OnErrorRedirect(const void* record, uintptr_t) {
  uint32_t mapId = Rec<RecValue>(record).value;
  // Valid ids run from 0 to CONST_MISSION_MAPS - 1. The test comes before the redirect, which
  // therefore never sees an id out of range.
  if (mapId >= CONST_MISSION_MAPS) return ModCliRefuse(kClient, 0x18f, "map id");
  MissionCliErrorRedirect(mapId);
  return 1;
}

uint32_t On192(const void* record, uintptr_t) {
  // Only the value 2 gives 1 in the notice. Any other value, 0 and 1 included, gives 0.
  MissionNotice192 notice = {0, Rec<RecValue>(record).value == 2 ? 1u : 0u};
  ModCliNotify(MISSION_NOTICE_192, &notice);
  return 1;
}

uint32_t OnMapLoad(const void* record, uintptr_t) {
  const auto& r = Rec<RecMapLoad>(record);
  const MissionCliContext* context = MissionCliGetContext();
  // The record has no map id or kind, so both come from the context and must have been set there
  // before this message. The last argument is true here and false in OnDescribeLoad, which takes
  // both from its own record.
  MissionCliLoadMap(r.mapFile, context->mapId, context->map, r.x, r.y, r.facing, r.connectFlags,
                    r.serverTime, true);
  return 1;
}

// The checks of a map description: a map id and kind the tables know.
bool DescriptionValid(uint32_t msgId, uint32_t mapId, uint32_t mapKind) {
  // The two limits differ: a map id equal to CONST_MISSION_MAPS is refused, while a kind equal to
  // MISSION_MAPS passes and only larger ones fail. The refusal is made in here, so callers just
  // return 1.
  if (mapId >= CONST_MISSION_MAPS) {
    ModCliRefuse(kClient, msgId, "map id");
    return false;
  }
  if (mapKind > MISSION_MAPS) {
    ModCliRefuse(kClient, msgId, "map kind");
    return false;
  }
  return true;
}

uint32_t OnDescribe(const void* record, uintptr_t) {
  const auto& r = Rec<RecDescribe>(record);
  if (!DescriptionValid(r.msgId, r.mapId, r.mapKind)) return 1;
  // The order matters: the description is handed over first, then the flag says that it is there,
  // and only then does the ready check run, so that it finds both in place.
  MissionCliDescribeMap(r.playerId, r.mapId, r.mapKind, r.district, r.language, r.observe);
  MissionCliGetContext()->stateFlags |= MISSION_STATE_DESCRIBED;
  MissionCliReadyCheck();
  return 1;
}

uint32_t OnServerLoad(const void* record, uintptr_t) {
  // The slot holds the bits of a float, so they are reinterpreted and not converted: 0x3f000000
  // becomes 0.5, where a conversion would give 1056964608.
  GcApiSetServerLoad(std::bit_cast<float>(Rec<RecValue>(record).value));
  return 1;
}

uint32_t OnMusic(const void* record, uintptr_t) {
  AvSetServerValue(Rec<RecValue>(record).value);
  return 1;
}

uint32_t OnDialogText(const void* record, uintptr_t) {
  // This text comes whole in one message, so it does not pass through the assembly buffer. The
  // notice points straight into the record.
  MissionNoticeText notice = {Rec<RecText122>(record).text};
  ModCliNotify(MISSION_NOTICE_DIALOG_TEXT, &notice);
  return 1;
}

uint32_t OnDescribeLoad(const void* record, uintptr_t) {
  const auto& r = Rec<RecDescribeLoad>(record);
  if (!DescriptionValid(r.msgId, r.mapId, r.mapKind)) return 1;
  // A map file of 0 cannot be loaded. The server is told with 0x8a, and since this happens before
  // the description is applied, the current map's description stays untouched.
  if (!r.mapFile) {
    ModCliRefuse(kClient, r.msgId, "map file");
    RecEmpty failed = {0x8a};
    ModCliSend(&failed, sizeof(failed));
    return 1;
  }
  // The description and the character name are set before the load starts, and the load gets its
  // map id and kind from this record instead of from the context.
  MissionCliDescribeMap(r.playerId, r.mapId, r.mapKind, r.district, r.language, r.observe);
  MissionCliSetCharacterName(r.name);
  MissionCliLoadMap(r.mapFile, r.mapId, r.mapKind, r.x, r.y, r.facing, r.connectFlags,
                    r.serverTime, false);
  return 1;
}

uint32_t OnConnectOther(const void* record, uintptr_t) {
  const auto& r = Rec<RecConnectOther>(record);
  if (r.mapId >= CONST_MISSION_MAPS) return ModCliRefuse(kClient, r.msgId, "map id");
  // Narrowing to 8 bits and then reading them as signed restores negative territories: a slot
  // value of 255 becomes -1.
  MissionCliConnectOther(r.target, r.value, int8_t(uint8_t(r.territory)), r.mapId, r.flag,
                         r.value2);
  return 1;
}

uint32_t OnFireworks(const void* record, uintptr_t) {
  uint32_t value = Rec<RecValue>(record).value;
  // Values 0 and 1 start the show and are passed on to it, and 2 stops it. Larger values are
  // ignored, as is the message without a map, because both calls below require one.
  if (value > 2 || !MapIsCreated()) return 1;
  if (value == 2) {
    MapFireworksStop();
    return 1;
  }
  // An empty entry becomes null, so the show gets either a real name or no sound at all.
  const wchar* sound = kFireworksFiles[5][0] ? kFireworksFiles[5] : nullptr;
  MapFireworksStart(kFireworksFiles, kFireworksFiles[4], sound, value);
  return 1;
}

uint32_t OnSummaryValue(const void* record, uintptr_t) {
  // The message has two effects: it turns on the item client's file notices and stores its value
  // in the context.
  ItemCliEnableFileNotices();
  MissionCliGetContext()->summaryValue = Rec<RecValue>(record).value;
  return 1;
}

uint32_t OnDistrict(const void* record, uintptr_t) {
  uint32_t district = Rec<RecValue>(record).value;
  // The context holds the number as signed, while the notice carries it as received. It is stored
  // first, so listeners see the new number in both places.
  MissionCliGetContext()->districtNumber = int32_t(district);
  ModCliNotifyValue(MISSION_NOTICE_DISTRICT, district);
  return 1;
}

uint32_t OnSummaryAsk(const void* record, uintptr_t) {
  const auto& r = Rec<RecSummaryAsk>(record);
  MissionNoticeSummaryAsk notice = {r.mapId, r.value8, r.value32};
  ModCliNotify(MISSION_NOTICE_SUMMARY_ASK, &notice);
  return 1;
}

// ---- the clock, progress bars and scores (mscliclock, mscliprogress, msnscore)

struct RecClock {
  uint32_t msgId;
  wchar text[122];
  uint32_t flags, elapsed, limit;
};
static_assert(MsgDefGetSendBytes(kDef0x17f) == sizeof(RecClock));
struct RecClockText {
  uint32_t msgId;
  wchar text[122];
  uint32_t flag;
};
static_assert(MsgDefGetSendBytes(kDef0x181) == sizeof(RecClockText));
static_assert(MsgDefGetSendBytes(kDef0x17e) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x180) == sizeof(RecValue));
// The two texts sit between the id and the numbers. Each is 122 characters or 244 bytes, a
// multiple of four, so the slots after them stay aligned without padding.
struct RecBar {
  uint32_t msgId, id;
  wchar text[122], text2[122];
  uint32_t value;
  float rate, fraction;
  uint32_t fill, border;
};
static_assert(MsgDefGetSendBytes(kDef0x19e) == sizeof(RecBar));
// The same fields as RecBar without the texts. A bar's numbers and its texts can therefore be
// changed separately, the texts through 0x1a1.
struct RecBarUpdate {
  uint32_t msgId, id, value;
  float rate, fraction;
  uint32_t fill, border;
};
static_assert(MsgDefGetSendBytes(kDef0x1a0) == sizeof(RecBarUpdate));
struct RecBarTexts {
  uint32_t msgId, id;
  wchar text[122], text2[122];
};
static_assert(MsgDefGetSendBytes(kDef0x1a1) == sizeof(RecBarTexts));
static_assert(MsgDefGetSendBytes(kDef0x19f) == sizeof(RecValue));
struct RecScore {
  uint32_t msgId, slot, flags, limit;
  wchar text[122];
  uint32_t color;
  wchar text2[122];
  uint32_t color2, byte1, byte2;
};
static_assert(MsgDefGetSendBytes(kDef0x1a4) == sizeof(RecScore));
// Shared by 0x1a6 and 0x1a7, the start and the stop of one score slot.
struct RecSlotValue {
  uint32_t msgId, slot, value;
};
static_assert(MsgDefGetSendBytes(kDef0x1a6) == sizeof(RecSlotValue));
static_assert(MsgDefGetSendBytes(kDef0x1a7) == sizeof(RecSlotValue));
static_assert(MsgDefGetSendBytes(kDef0x1a5) == sizeof(RecValue));

// Turns the result of the bar and score functions into a handler's result: null means accepted,
// and any text is the reason for the refusal.
uint32_t Refused(uint32_t msgId, const char* refused) {
  return refused ? ModCliRefuse(kClient, msgId, refused) : 1;
}

uint32_t OnClockRemove(const void*, uintptr_t) {
  MissionClockRemove();
  return 1;
}
uint32_t OnClockCorrect(const void* record, uintptr_t) {
  MissionClockCorrect(Rec<RecValue>(record).value);
  return 1;
}
uint32_t OnClockStart(const void* record, uintptr_t) {
  // The pointer to the text leads into the record, while the flags and the two times are passed by
  // value.
  const auto& r = Rec<RecClock>(record);
  MissionClockStart(r.text, r.flags, r.elapsed, r.limit);
  return 1;
}
uint32_t OnClockStop(const void* record, uintptr_t) {
  MissionClockStop(Rec<RecValue>(record).value);
  return 1;
}
uint32_t OnClockText(const void* record, uintptr_t) {
  const auto& r = Rec<RecClockText>(record);
  MissionClockSetText(r.text, r.flag);
  return 1;
}
uint32_t OnBarAdd(const void* record, uintptr_t) {
  const auto& r = Rec<RecBar>(record);
  return Refused(r.msgId, MissionBarAdd(r.id, r.text, r.text2, r.value, r.rate, r.fraction,
                                        r.fill, r.border));
}
uint32_t OnBarRemove(const void* record, uintptr_t) {
  // The id is written out because the record is read only for its value. It has to match the row
  // this handler is registered under.
  return Refused(0x19f, MissionBarRemove(Rec<RecValue>(record).value));
}
uint32_t OnBarUpdate(const void* record, uintptr_t) {
  const auto& r = Rec<RecBarUpdate>(record);
  return Refused(r.msgId, MissionBarUpdate(r.id, r.value, r.rate, r.fraction, r.fill, r.border));
}
uint32_t OnBarTexts(const void* record, uintptr_t) {
  const auto& r = Rec<RecBarTexts>(record);
  return Refused(r.msgId, MissionBarSetTexts(r.id, r.text, r.text2));
}
uint32_t OnScoreSet(const void* record, uintptr_t) {
  const auto& r = Rec<RecScore>(record);
  // The scores live in the context and are handed over by address, as the team table is. A refusal
  // comes back as text and is reported under the record's own id.
  return Refused(r.msgId, MissionScoreSet(&MissionCliGetContext()->scores, r.slot, r.flags,
                                          r.limit, r.text, r.color, r.text2, r.color2, r.byte1,
                                          r.byte2));
}
uint32_t OnScoreRemove(const void* record, uintptr_t) {
  return Refused(0x1a5, MissionScoreRemove(&MissionCliGetContext()->scores,
                                           Rec<RecValue>(record).value));
}
uint32_t OnScoreStart(const void* record, uintptr_t) {
  return Refused(0x1a6, MissionScoreStart(&MissionCliGetContext()->scores,
                                          Rec<RecSlotValue>(record).slot));
}
uint32_t OnScoreStop(const void* record, uintptr_t) {
  const auto& r = Rec<RecSlotValue>(record);
  return Refused(r.msgId, MissionScoreStop(&MissionCliGetContext()->scores, r.slot, r.value));
}

// ---- feats (msclifeat)

struct RecFeat {
  // A repeated field unpacks to a count and then places for the maximum number of items. Here that
  // is count and MISSION_FEAT_ITEMS names of 20 characters, of which fewer may be in use.
  uint32_t msgId, group, value, subgroup, index, value2;
  wchar text[64];
  uint32_t count;
  wchar items[MISSION_FEAT_ITEMS][20];
};
static_assert(MsgDefGetSendBytes(kDef0x190) == sizeof(RecFeat));
// Used in both directions: 0x8b asks for a group and subgroup, and 0x191 names the pair that is
// complete.
struct RecFeatGroup {
  uint32_t msgId, group, subgroup;
};
static_assert(MsgDefGetSendBytes(kDef0x191) == sizeof(RecFeatGroup));
static_assert(MsgDefGetSendBytes(kDef0x8b) == sizeof(RecFeatGroup));

uint32_t OnFeat(const void* record, uintptr_t) {
  const auto& r = Rec<RecFeat>(record);
  const wchar* items[MISSION_FEAT_ITEMS];
  // MissionFeatAdd takes an array of pointers, while the record holds the names back to back. All
  // the pointers are set whatever the count is, and count tells how many of them matter.
  for (unsigned n = 0; n < MISSION_FEAT_ITEMS; ++n) items[n] = r.items[n];
  MissionFeatAdd(r.group, r.value, r.subgroup, r.index, r.value2, r.text, r.count, items);
  return 1;
}
uint32_t OnFeatComplete(const void* record, uintptr_t) {
  const auto& r = Rec<RecFeatGroup>(record);
  MissionFeatComplete(r.group, r.subgroup);
  return 1;
}

// ---- observable games (mscliobserve)

struct RecObserveTeam {
  // One team's slots: flags and color, then seven for the cape, then the name. The row's U8 and
  // U16 fields are all widened here.
  uint32_t flags, color;
  uint32_t cape[7];
  wchar name[MISSION_OBSERVE_NAME_CHARS];
};
// The count belongs to the repeated team field, and two team places follow it even when fewer are
// in use.
struct RecObserve {
  uint32_t msgId, key, mapId, minutes;
  uint32_t bytes[3];
  uint32_t count;
  RecObserveTeam teams[2];
};
static_assert(MsgDefGetSendBytes(kDef0x19b) == sizeof(RecObserve));
static_assert(MsgDefGetSendBytes(kDef0x8c) == sizeof(RecValue));

uint32_t OnObserveGame(const void* record, uintptr_t) {
  const auto& r = Rec<RecObserve>(record);
  // Both items are filled without regard to the count, which goes along to MissionObserveQueue.
  // The names point into the record, while the capes are copied by value.
  MissionObserveTeamItem items[2] = {};
  for (unsigned n = 0; n < 2; ++n) {
    items[n].flags = r.teams[n].flags;
    items[n].color = r.teams[n].color;
    memcpy(items[n].cape, r.teams[n].cape, sizeof(items[n].cape));
    items[n].name = r.teams[n].name;
  }
  MissionObserveQueue(r.key, r.mapId, r.minutes, r.bytes, r.count, items);
  return 1;
}
uint32_t OnObserveCommit(const void*, uintptr_t) {
  // Games are queued one per 0x19b message, and this message commits what has been queued.
  MissionObserveCommit();
  return 1;
}

// ---- tournaments (msclitourn)

struct RecTournament {
  // The row unpacks to 23 slots of 32 bits, kept as a plain array. Its positions follow the order
  // in MS_TOURNAMENT, so inserting a field there shifts the index of those after it.
  uint32_t msgId;
  uint32_t fields[MISSION_TOURNAMENT_FIELDS];
};
static_assert(MsgDefGetSendBytes(kDef0x170) == sizeof(RecTournament));
static_assert(MsgDefGetSendBytes(kDef0x173) == sizeof(RecTournament));
static_assert(MsgDefGetSendBytes(kDef0x171) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x172) == sizeof(RecValue));
struct RecRegistration {
  uint32_t msgId, key, type, value;
  wchar name[64];
};
static_assert(MsgDefGetSendBytes(kDef0x174) == sizeof(RecRegistration));
static_assert(MsgDefGetSendBytes(kDef0x176) == sizeof(RecRegistration));
struct RecRegistrationKey {
  uint32_t msgId, key, type;
};
static_assert(MsgDefGetSendBytes(kDef0x175) == sizeof(RecRegistrationKey));
// After the opponent come fifteen numbers of mixed width in the row (eight U8, four U16 and three
// U32), all widened into values. The last U8 is the status.
struct RecRoundParty {
  uint32_t msgId, id;
  wchar name[64];
  wchar tag[6];
  uint32_t opponent;
  uint32_t values[15];
  uint32_t status;
};
static_assert(MsgDefGetSendBytes(kDef0x177) == sizeof(RecRoundParty));
// The same layout goes both ways: 0x94 asks for a round and 0x178 delivers one.
struct RecRound {
  uint32_t msgId, tournament, round, value;
};
static_assert(MsgDefGetSendBytes(kDef0x178) == sizeof(RecRound));
static_assert(MsgDefGetSendBytes(kDef0x94) == sizeof(RecRound));

uint32_t OnTournamentBegin(const void*, uintptr_t) {
  MissionTournamentBegin();
  return 1;
}
uint32_t OnTournamentEnd(const void*, uintptr_t) {
  MissionTournamentEnd();
  return 1;
}
uint32_t OnTournament(const void* record, uintptr_t) {
  const auto& r = Rec<RecTournament>(record);
  // 0x170 and 0x173 have identical fields, so one handler serves both and the id decides between
  // adding and replacing.
  if (r.msgId == 0x173)
    MissionTournamentReplace(r.fields);
  else
    MissionTournamentAdd(r.fields);
  return 1;
}
uint32_t OnTournamentRemove(const void* record, uintptr_t) {
  MissionTournamentRemove(Rec<RecValue>(record).value);
  return 1;
}
uint32_t OnTournamentClear(const void* record, uintptr_t) {
  MissionTournamentClearRounds(Rec<RecValue>(record).value);
  return 1;
}
uint32_t OnRegistration(const void* record, uintptr_t) {
  const auto& r = Rec<RecRegistration>(record);
  // 0x174 adds a registration and 0x176 updates one. The records are the same, so again only the
  // id tells them apart.
  if (r.msgId == 0x176)
    MissionRegistrationUpdate(r.key, r.type, r.value, r.name);
  else
    MissionRegistrationAdd(r.key, r.type, r.value, r.name);
  return 1;
}
uint32_t OnRegistrationRemove(const void* record, uintptr_t) {
  const auto& r = Rec<RecRegistrationKey>(record);
  // Removal takes the key together with the type, the same pair that the add and the update pass
  // first.
  MissionRegistrationRemove(r.key, r.type);
  return 1;
}
uint32_t OnRoundParty(const void* record, uintptr_t) {
  const auto& r = Rec<RecRoundParty>(record);
  // Queues a single party. The tournament and round numbers arrive separately in the record of
  // 0x178, which OnRound handles.
  MissionTournamentQueueParty(r.id, r.name, r.tag, r.opponent, r.values, r.status);
  return 1;
}
uint32_t OnRound(const void* record, uintptr_t) {
  const auto& r = Rec<RecRound>(record);
  MissionTournamentRound(r.tournament, r.round, r.value);
  return 1;
}

// Pastes the id onto kDef, so an id without its MS_DEF row does not compile.
#define SEND(id) ModCliSendRow(kDef##id)
const MsgSendRow kSendRows[] = {
    SEND(0x86), SEND(0x87), SEND(0x88), SEND(0x89), SEND(0x8a), SEND(0x8b), SEND(0x8c), SEND(0x8d),
    SEND(0x8e), SEND(0x8f), SEND(0x90), SEND(0x91), SEND(0x92), SEND(0x93), SEND(0x94),
};
// 0x86 to 0x94 is 0x94 - 0x86 + 1 = 15 ids. The check catches a forgotten row, but not an id
// listed twice in place of another.
static_assert(std::size(kSendRows) == 15);

// Pairs a message's fields with its handler. Nothing here checks that the handler reads the struct
// made for that id, so the two have to be matched by hand.
#define RECV(id, handler) ModCliRow(kDef##id, handler)
const MsgRecvRow kRecvRows[] = {
    RECV(0x16d, OnPlayerFlags),       RECV(0x16e, OnTournamentBegin),
    RECV(0x16f, OnTournamentEnd),     RECV(0x170, OnTournament),
    RECV(0x171, OnTournamentRemove),  RECV(0x172, OnTournamentClear),
    RECV(0x173, OnTournament),        RECV(0x174, OnRegistration),
    RECV(0x175, OnRegistrationRemove), RECV(0x176, OnRegistration),
    RECV(0x177, OnRoundParty),        RECV(0x178, OnRound),
    RECV(0x179, OnTextShow),          RECV(0x17a, OnTextHand),
    RECV(0x17b, OnChapterMasks),      RECV(0x17c, OnCharacterName),
    RECV(0x17d, OnClockRemove),       RECV(0x17e, OnClockCorrect),
    RECV(0x17f, OnClockStart),        RECV(0x180, OnClockStop),
    RECV(0x181, OnClockText),         RECV(0x182, OnConfig),
    RECV(0x183, OnConfigText),        RECV(0x184, OnConfig),
    RECV(0x185, OnAnnouncementNumber), RECV(0x186, OnCharAccepted),
    RECV(0x187, OnPvpMode),           RECV(0x188, OnCreateAsk),
    RECV(0x189, OnCreateRefused),     RECV(0x18a, OnCredits),
    RECV(0x18b, OnIgnored18b),        RECV(0x18c, OnMapEntered),
    RECV(0x18d, OnEnvFade),           RECV(0x18e, OnTeamAnnounce),
    RECV(0x18f, OnErrorRedirect),     RECV(0x190, OnFeat),
    RECV(0x191, OnFeatComplete),      RECV(0x192, On192),
    RECV(0x193, OnMapLoad),           RECV(0x194, OnManifestIgnored),
    RECV(0x195, OnManifestIgnored),   RECV(0x196, OnManifestIgnored),
    RECV(0x197, OnDescribe),          RECV(0x198, OnServerLoad),
    RECV(0x199, OnMusic),             RECV(0x19a, OnDialogText),
    RECV(0x19b, OnObserveGame),       RECV(0x19c, OnObserveCommit),
    RECV(0x19d, OnManifestIgnored),   RECV(0x19e, OnBarAdd),
    RECV(0x19f, OnBarRemove),         RECV(0x1a0, OnBarUpdate),
    RECV(0x1a1, OnBarTexts),          RECV(0x1a2, OnDescribeLoad),
    RECV(0x1a3, OnConnectOther),      RECV(0x1a4, OnScoreSet),
    RECV(0x1a5, OnScoreRemove),       RECV(0x1a6, OnScoreStart),
    RECV(0x1a7, OnScoreStop),         RECV(0x1a8, OnFireworks),
    RECV(0x1a9, OnSummaryValue),      RECV(0x1aa, OnTeamAccount),
    RECV(0x1ab, OnTeamParty),       RECV(0x1ac, OnTeamGuild),
    RECV(0x1ad, OnTextAppend),        RECV(0x1ae, OnDistrict),
    RECV(0x1af, OnSummaryAsk),
};
// 0x16d to 0x1af is 431 - 365 + 1 = 67 ids, one row for each.
static_assert(std::size(kRecvRows) == 67);

}  // namespace

void MissionCliRegisterMessages() {
  // Both tables have static storage, so they stay valid for as long as the channel may refer to
  // them.
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}

void MissionCliSendName(const wchar* name, const uint8_t bytes[8]) {
  // The empty braces zero the name and the bytes, so a null bytes pointer sends eight zero bytes,
  // and a null name is sent as an empty one.
  RecName record = {0x89, {}, {}};
  StrCopy(record.name, name ? name : u"", 20);
  if (bytes) memcpy(record.bytes, bytes, 8);
  ModCliSend(&record, sizeof(record));
}

// The senders of the map side.
void MissionCliSendEmpty(uint32_t msgId) {
  // Only for ids whose row has no fields: 0x86, 0x87, 0x88, 0x8a and 0x8d. For any other id the
  // record would be too short.
  RecEmpty record = {msgId};
  ModCliSend(&record, sizeof(record));
}

void MissionCliSendLoaded(const uint8_t identity[16]) {
  RecGuid record = {0x8e, {}};
  // Always reads 16 bytes, so identity must not be null or shorter than that.
  memcpy(record.bytes, identity, 16);
  ModCliSend(&record, sizeof(record));
}

void MissionCliSendReady(uint32_t language, uint32_t audioLanguage) {
  // Both go out as U8 fields in this order, text language first, so each value has to be below
  // 256.
  RecTwo8 record = {0x8f, language, audioLanguage};
  ModCliSend(&record, sizeof(record));
}

void MissionCliSendFeatRequest(uint32_t group, uint32_t subgroup) {
  // The arguments are cut to the widths of the row, U16 and U8: a group of 0x12345 is sent as
  // 0x2345.
  RecFeatGroup record = {0x8b, group & 0xffff, subgroup & 0xff};
  ModCliSend(&record, sizeof(record));
}

void MissionCliSendObserve(uint32_t key) {
  RecValue record = {0x8c, key};
  ModCliSend(&record, sizeof(record));
}

void MissionCliSendRoundRequest(uint32_t tournament, uint32_t round, uint32_t value) {
  // The round is cut to 16 bits and the value to 8, as the row declares them. The tournament key
  // uses all 32 bits and goes out whole.
  RecRound record = {0x94, tournament, round & 0xffff, value & 0xff};
  ModCliSend(&record, sizeof(record));
}
