// The game notices the game view turns into UI work: its subscriptions and
// the switch over the agent, camera, cinematic, chat, selection, map, label
// and HUD notices. The window, item, party, hero and skill notices are in
// gmviewnotices_windows.cpp.
//
// Most notices carry fields of server messages that the module clients pass
// on: a value that would break an invariant of the game view (an agent id past
// the frames' range, an unknown account feature or party search, a hero AI
// mode without a text) is refused, logged once, and the notice is ignored.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "base/rtl/log.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/guildcli.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "krz/party/partycli.h"
#include "krz/ui/game/agenttext/atfloat.h"
#include "krz/ui/game/agenttext/atmodelnumber.h"
#include "krz/ui/game/agenttext/atmodeltext.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmlabel.h"
#include "krz/ui/game/gmmatch.h"
#include "krz/ui/game/gmnoticeprocs.h"
#include "krz/ui/game/gmperson.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/game/gmwalk.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/controls/uictldistrict.h"
#include "krz/ui/uiaccountfeature.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiframequeue.h"

namespace {

// The subscriptions made at creation, in their order; kPartyFormed stands for
// 0x10000129 while observing, else 0x10000112. 0x10000015 (the animation
// monitor) follows 0x10000012.
constexpr uint32_t kPartyFormed = 0;
// Registration follows this order. An id listed here that has no case in GmViewOnNotice reaches
// GmViewOnWindowNotice through the default branch.
constexpr uint32_t kNotices[] = {
    0x10000001, 0x10000007, 0x10000008, 0x10000009, 0x1000000C, 0x1000000D, 0x1000000E,
    0x1000000F, 0x10000010, 0x10000011, 0x10000012, 0x10000015, 0x10000017, 0x10000018,
    0x10000019, 0x1000001A, 0x1000001B, 0x1000001F, 0x10000020, 0x10000021, 0x10000022,
    0x10000028, 0x10000029, 0x1000006E, 0x1000006F, 0x10000070, 0x10000071, 0x10000072,
    0x10000073, 0x1000002D, 0x10000030, 0x10000034, 0x10000038, 0x1000003A, 0x10000041,
    0x10000040, 0x10000042, 0x10000043, 0x10000044, 0x10000045, 0x10000048, 0x1000004F,
    0x10000052, 0x10000055, 0x10000057, 0x10000066, 0x1000006D, 0x10000075, 0x10000079,
    0x10000083, 0x1000007F, 0x1000007E, 0x10000081, 0x10000089, 0x1000008A, 0x1000008B,
    0x1000008C, 0x10000090, 0x10000091, 0x10000092, 0x10000097, 0x100000A2, 0x100000A3,
    0x100000A4, 0x100000A0, 0x100000B1, 0x100000B2, 0x100000B3, 0x100000BC, 0x100000BE,
    0x100000C0, 0x100000C1, 0x100000C3, 0x100000C9, 0x100000CA, 0x100000D3, 0x100000D8,
    0x100000DF, 0x100000E0, 0x100000F2, 0x100000F4, 0x100000FB, 0x100000FC, 0x100000FD,
    0x100000FE, 0x100000FF, 0x10000100, 0x10000101, 0x10000107, 0x10000106, 0x10000108,
    0x1000010A, 0x10000104, 0x10000105, 0x100000E1, 0x100000EF, kPartyFormed, 0x10000116,
    0x10000117, 0x1000011C, 0x1000011D, 0x10000121, 0x10000128, 0x1000012B, 0x1000012D,
    0x1000012E, 0x10000135, 0x10000138, 0x1000013F, 0x10000141, 0x100000F7, 0x10000149,
    0x10000150, 0x10000151, 0x10000152, 0x10000153, 0x10000154, 0x10000158, 0x10000160,
    0x1000016A, 0x1000016B, 0x10000169, 0x10000185, 0x10000187, 0x1000018D, 0x10000190,
    0x10000191, 0x10000192, 0x10000193, 0x10000196, 0x10000197, 0x10000198, 0x10000199,
    0x1000019B, 0x1000019D, 0x1000019E, 0x1000019F, 0x100001A0, 0x100001A1, 0x100001A3,
    0x100001A8, 0x100001AA, 0x100001AD, 0x100001AF, 0x100001B9, 0x100001B4, 0x100001B5,
    0x100001B6, 0x100001B7, 0x100001B8,
};
// The engine's messages: tick (walking, agents), render begin (camera), render
// (the world) and key remap (the floating windows' titles).
constexpr uint32_t kEngineMessages[] = {FRAME_MSG_TICK, FRAME_MSG_RENDER, FRAME_MSG_LAYOUT_DONE,
                                        FRAME_MSG_KEY_REMAP};

// The one subscription that changes after creation: OnCinematicStart drops it and OnCinematicEnd
// takes it again.
constexpr uint32_t kNoticeSpeech = 0x10000017;
constexpr uint32_t kNoticeChatAgent = 0x1000007F;
constexpr uint32_t kNoticeNotify = 0x100000A0;
constexpr int32_t kAgentTextLayer = -7;
constexpr uint32_t kNameStyles = 0x100;
constexpr uint32_t kOverlayStyles = 0x80;
constexpr float kOverlayOpacity = 0.5f;
constexpr float kOverlayFadeSeconds = 0.25f;
constexpr uint32_t kSpeechMs = 3000;
constexpr uint32_t kNoCinematicMapFlag = 0x40000;  // map flag bit 18: no speech over heads
constexpr float kShakeFalloff = 0.0032f;
constexpr uint32_t kSoundDeath = 265625;
constexpr uint32_t kSoundRise = 265626;
constexpr float kRiseFadeSeconds = 1.0f;
constexpr uint32_t kChannelError = 7;
constexpr uint32_t kChannelSystem = 10;
constexpr uint32_t kChannelGameMaster = 5;
constexpr uint32_t kChannelHero = 11;
// Bounds both the text table below and the check in OnHeroAiMode, so a new mode needs a new text
// id here at the same time.
constexpr uint32_t kHeroAiModes = 3;
constexpr uint32_t kTextHeroAiMode[kHeroAiModes] = {56359, 56360, 56361};
constexpr uint32_t kTextGone = 3;
constexpr uint32_t kTextSearchParty = 57793;
constexpr uint32_t kTextQuest = 1735;
constexpr uint32_t kTextFeature = 1728;
constexpr uint32_t kTextPlain = 8;
// An exclusive limit: feature ids 0 to 131 are accepted, 132 and above are refused.
constexpr uint32_t kAccountFeatures = 132;
constexpr uint32_t kDialogueQueueStyle = 0x1000;
constexpr uint32_t kCharFlagParty = 0x10;
constexpr uint32_t kTradeWindowCode = GMVIEW_CODE_FLOATING_FIRST + 53;
constexpr uint32_t kTradeMsgIsRunning = 71;
constexpr uint32_t kUnlockBlurbStyles = 0x1000;
constexpr uint32_t kUnlockBlurbQueueKind = 1;
constexpr uint32_t kChatMsgWhisper = 75;
// A friend record of another category brings no online or offline report. Status 4 is neither
// offline nor worth an online report, see OnFriendChanged.
constexpr uint32_t kFriendCategory = 1;
constexpr uint32_t kFriendStatusOffline = 0;
constexpr uint32_t kFriendStatusNone = 4;
// Indexed by the invitation's kind. OnGuildInvitation drops kinds past the end before it reads the
// table.
constexpr uint32_t kTextGuildInvite[3] = {32919, 1844, 32920};
// The game master's skill lines of notices 0x10000023..0x10000027.
constexpr const wchar* kSkillUseWords[] = {u" canceled ", u" executed ", u" used ",
                                           u" was interrupted while using ", u" is warming up "};

GmViewState& State() { return GmViewGetState(); }

// Only logs. The caller still has to return by itself, without acting on the notice.
void Refuse(uint32_t id, const wchar* why) {
  LOG_MSG_ONCE(2, u"GmView: notice 0x%08x ignored: %s", id, why);
}

// The value a notice carries as its parameter itself.
uint32_t Value(const void* param) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param)); }

// An agent id that fits the frames over agents; any other is refused.
bool AgentFits(uint32_t id, uint32_t agent) {
  // Only the upper bound is tested, so agent 0 passes here. Handlers for which 0 means "no agent"
  // test that themselves.
  if (agent < GMVIEW_AGENT_ID_LIMIT) return true;
  Refuse(id, u"agent id out of range");
  return false;
}

void Print(uint32_t channel, const wchar* coded) { CommCliPrintMessage(channel, coded); }

bool HiddenByCustomize(int32_t code) {
  // The hide word of a control holds one bit for each reason to hide it. Only the customize bit
  // counts here, so a control hidden for another reason still takes its dialogue lines and hints.
  return (State().hide[code] & (1u << GMVIEW_SHOW_CUSTOMIZE)) != 0;
}

bool NoSpeechMap() {
  // Both conditions must hold; the flag alone, with another value from MissionCliGetMap, leaves
  // the speech on.
  return MissionCliGetMap() == 1 && (MissionCliGetMapFlags() & kNoCinematicMapFlag);
}

// Puts one item into a frame queue and returns the frame the queue reports, or 0 if it reports
// none. The item is a local and the record is passed by address, so neither pointer may be relied
// on after the caller's handler returns.
FrameId Enqueue(FrameId queue, uint32_t styles, int32_t code, FrameProc proc, const void* record) {
  UiPlacementItemCreate item{styles, code, proc, reinterpret_cast<uintptr_t>(record)};
  FrameId made = 0;
  FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &item, &made);
  return made;
}

// A frame over an agent made from the notice's record; the floating texts and
// the speech go to layer -7, a name frame takes the layer its record asks for.
FrameId CreateOverAgent(FrameId view, uint32_t base, uint32_t agent, uint32_t styles, FrameProc proc,
                        const void* record) {
  // The control code depends only on the range and the agent, so several frames of one range over
  // one agent share a code. GmViewDestroyChildren with that code therefore clears them together.
  // The agent id must have passed AgentFits before this call.
  const FrameId frame = FrameCreate(view, styles, GmViewAgentControlCode(base, agent), proc,
                                    reinterpret_cast<uintptr_t>(record), nullptr);
  if (base != GMVIEW_RANGE_NAME) FrameSetLayer(frame, kAgentTextLayer);
  return frame;
}

bool ShowSpeech(FrameId view, uint32_t id, const AtMonologCreate& record) {
  if (!AgentFits(id, record.agent)) return false;
  // An agent has one speech at a time, so the old one goes first. With the order reversed the new
  // frame would be destroyed too, since both have the same code.
  GmViewDestroyChildren(view, GmViewAgentControlCode(GMVIEW_RANGE_SPEECH, record.agent));
  CreateOverAgent(view, GMVIEW_RANGE_SPEECH, record.agent, 0, AtMonologFrameProc, &record);
  return true;
}

// ---------------------------------------------------------------- agents

void OnFloat(FrameId view, uint32_t id, const AvNoticeFloat& notice, FrameProc proc) {
  // The proc decides which kind of floating text is made. Unlike speech, earlier texts over the
  // agent are left in place, so several can float at once.
  if (!AgentFits(id, notice.agent)) return;
  CreateOverAgent(view, GMVIEW_RANGE_FLOATING_TEXT, notice.agent, 0, proc, &notice);
}

void DestroyOverAgent(FrameId view, uint32_t id, uint32_t base, uint32_t agent) {
  if (!AgentFits(id, agent)) return;
  GmViewDestroyChildren(view, GmViewAgentControlCode(base, agent));
}

void SendToName(uint32_t id, FrameId view, uint32_t agent, uint32_t msg, void* param) {
  if (!AgentFits(id, agent)) return;
  // An agent without a name frame is a normal case: the message is dropped without a log line.
  if (const FrameId name = FrameGetChild(view, GmViewAgentControlCode(GMVIEW_RANGE_NAME, agent)))
    FrameSendMessage(name, msg, param, nullptr);
}

// Shows one overlay at a time: a new notice removes the one still fading and starts again at full
// strength. The overlay fades from opacity 0.5 to 0 in 0.25 seconds and the destroy flag then
// removes the frame, so nothing else has to clean it up.
void OnOverlay(FrameId view, const AvNoticeHiddenDamage& notice) {
  GmViewDestroyChildren(view, GMVIEW_CODE_OVERLAY);
  GmOverlayCreate create{notice.color, notice.value};
  const FrameId overlay = FrameCreate(view, kOverlayStyles, GMVIEW_CODE_OVERLAY, GmOverlayProc,
                                      reinterpret_cast<uintptr_t>(&create), nullptr);
  FrameSetLayer(overlay, 1);
  FrameFadeOpacity(overlay, kOverlayOpacity, 0.0f, kOverlayFadeSeconds,
                   FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}

// ---------------------------------------------------------------- camera

// The shake of a source at a distance: strength less 0.0032 per unit.
void ShakeAtDistance(float strength, float seconds, float distance) {
  // A strength of 1.0 at distance 250 gives 1.0 - 0.0032 * 250 = 0.2. From distance 312.5 on the
  // result is zero or less, and the camera is left alone.
  const float shake = strength - kShakeFalloff * distance;
  if (shake > 0) GmCamJitter(shake, seconds);
}

void OnShakeByAgent(const AvNoticeShake& notice) {
  const uint32_t focus = AvGetFocusAgent();
  // Both agents must still have a view before their positions are read; either may have gone since
  // the notice was made.
  if (!focus || !AvValidate(focus) || !notice.agent || !AvValidate(notice.agent)) return;
  Vec3 a, b;
  AvGetAgentPos(&a, focus);
  AvGetAgentPos(&b, notice.agent);
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  // The distance is measured in all three axes here, while OnShakeByPoint measures it on the
  // ground plane only.
  ShakeAtDistance(notice.strength, notice.seconds, std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Shakes the camera by the focus agent's distance to a point. Height is left out, so a source
// straight above or below the agent shakes at full strength.
void OnShakeByPoint(const CharNoticePointRecord& notice) {
  const uint32_t focus = AvGetFocusAgent();
  if (!focus || !AvValidate(focus)) return;
  Vec3 a;
  AvGetAgentPos(&a, focus);
  const float dx = a.x - notice.point.x, dy = a.y - notice.point.y;
  // The record's x and y are not coordinates here: x is the strength and y the duration in
  // seconds. The place is in its point field.
  ShakeAtDistance(notice.x, notice.y, std::sqrt(dx * dx + dy * dy));
}

// Answers through the pointers in the sender's record, not through the notice's reply. Each
// pointer may be null, and the sender then gets no value for it; position and lookAt must each
// have room for three floats.
void OnCameraRequest(const CinematicCameraRecord& record) {
  Vec3 eye, target;
  float fov = 0;
  GmCamGetPlacement(&eye, &target, &fov);
  if (record.position) record.position[0] = eye.x, record.position[1] = eye.y, record.position[2] = eye.z;
  if (record.lookAt) record.lookAt[0] = target.x, record.lookAt[1] = target.y, record.lookAt[2] = target.z;
  if (record.fov) *record.fov = fov;
}

// ---------------------------------------------------------------- cinematics

void OnCinematicStart(FrameId view) {
  GmViewState& s = State();
  // The layout is updated only if the flag was set, and the flag is cleared first so that the
  // layout already sees the new state.
  if (s.flags & GMVIEW_STATE_CINEMATIC_PENDING) {
    s.flags &= ~GMVIEW_STATE_CINEMATIC_PENDING;
    FrameUpdateLayout(view);
  }
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
  // Stops speech notices for the length of the cinematic. Chat notices still arrive and can put
  // speech over heads, unless NoSpeechMap holds.
  FrameUnregisterMessage(view, kNoticeSpeech);
  GmWalkStopAutoRun();
  // OnCinematicEnd must show the range again with this same reason, GMVIEW_SHOW_CINEMATIC.
  GmViewShowHudRange(view, GMVIEW_SHOW_CINEMATIC, false);
  AvHideOverlays();
  GmLabelHideAll();
}

void OnCinematicEnd(FrameId view) {
  GmViewState& s = State();
  GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
  // Pairs with the unregistering in OnCinematicStart; without it no speech notice would reach the
  // view after the first cinematic.
  FrameRegisterMessage(view, kNoticeSpeech);
  GmViewShowHudRange(view, GMVIEW_SHOW_CINEMATIC, true);
  // The flag makes this a one-time step: the first cinematic to end creates the match part, later
  // ones find the flag set and skip it.
  if (!(s.flags & GMVIEW_STATE_MATCH_CREATED)) {
    s.flags |= GMVIEW_STATE_MATCH_CREATED;
    GmMatchCreate(view);
  }
  AvShowOverlays();
  // The map name waits for two events, each with its own flag: the end of the cinematic here and
  // the guild data in OnGuildData. Each handler clears its own flag and shows the label only if
  // the other is clear. With both set, whichever event comes last shows the label, so it appears
  // once.
  if (s.flags & GMVIEW_STATE_CINEMATIC_LABEL) {
    s.flags &= ~GMVIEW_STATE_CINEMATIC_LABEL;
    if (!(s.flags & GMVIEW_STATE_GUILD_LABEL)) GmLabelShowMapName(view);
  }
}

// The camera changes mode for an observer as well; the screen effect and the sound are only for a
// player in the game.
void OnDeath() {
  GmCamSetMode(GMCAM_MODE_DEATH, 1);
  if (State().observing) return;
  GmViewApplyDeathEffect();
  UiPlaySound(kSoundDeath);
}

// Undoes OnDeath in the same split: camera mode and auto run for everyone, the fading of the
// effects and the sound only when not observing.
void OnRise() {
  GmCamSetMode(GMCAM_MODE_DEATH, 0);
  GmWalkStopAutoRun();
  if (State().observing) return;
  PostProcEffectsFadeOut(kRiseFadeSeconds);
  UiPlaySound(kSoundRise);
}

// ---------------------------------------------------------------- chat

void OnChatAgent(FrameId view, const CharNoticeTextAgent& notice) {
  // Only values 1 and 11 give speech over the head, and only when the record's zero field is 0.
  // Other chat lines are ignored here.
  if (notice.zero || (notice.value != 1 && notice.value != 11) || NoSpeechMap()) return;
  ShowSpeech(view, kNoticeChatAgent, AtMonologCreate{notice.agent, notice.text, kSpeechMs, 0});
}

// Does the same as OnChatAgent for a record that names a player instead of an agent, and also
// accepts value 3.
void OnChatPlayer(FrameId view, const CharNoticeTextAbout& notice) {
  if ((notice.value != 3 && notice.value != 1 && notice.value != 11) || NoSpeechMap()) return;
  const uint32_t agent = CharCliPlayerGetAgent(notice.playerId);
  // A player without an agent has no head to put the text over, so the line gets no speech.
  if (!agent) return;
  ShowSpeech(view, 0x10000081, AtMonologCreate{agent, notice.text, kSpeechMs, 1});
}

void OnHeroAiMode(const CharHeroActive& hero) {
  // Must come before the table is indexed: mode 3 would already read past the three texts.
  if (hero.aiMode >= kHeroAiModes) {
    Refuse(0x1000003A, u"hero AI mode out of range");
    return;
  }
  GmViewPrintHeroLine(hero, TextEncode(kTextHeroAiMode[hero.aiMode]));
}

// The line of an NPC as a chat line on channel 11.
void DialogueToChat(const CharNotice0C& notice) {
  CharNoticeTextAgent line{kChannelHero, notice.text2, notice.text, notice.value, 0};
  // The view subscribes to this same notice, so the line also comes back to it through
  // OnChatAgent. The record is a local and lives only as long as the broadcast.
  FrameBroadcast(kNoticeChatAgent, &line, nullptr);
}

// Shows an NPC's line in one of two dialogue queues, or in the chat if the queue cannot show it. A
// nonzero value2 picks the first queue with no styles, zero picks the second with style 0x1000.
void OnDialogue(FrameId view, const CharNotice0C& notice) {
  const int32_t code = notice.value2 ? GMVIEW_CODE_NPC_DIALOGUE1 : GMVIEW_CODE_NPC_DIALOGUE2;
  const FrameId queue = FrameGetChild(view, code);
  if (!queue) {
    // No dialogue queues while observing: the line goes to the chat.
    Refuse(0x1000000C, u"dialogueFrame");
    DialogueToChat(notice);
    return;
  }
  // The player has hidden this box by customizing the HUD. The line goes to the chat instead, so
  // that its text is not lost.
  if (HiddenByCustomize(code)) {
    DialogueToChat(notice);
    return;
  }
  Enqueue(queue, notice.value2 ? 0 : kDialogueQueueStyle, static_cast<int32_t>(notice.value),
          GmAgentDialogueProc, &notice);
}

// Queues a hint once. A hidden hint box drops the hint without a chat line, unlike a hidden
// dialogue box.
void OnHint(FrameId view, const CharNoticeHint& notice) {
  const FrameId queue = FrameGetChild(view, GMVIEW_CODE_HINT);
  if (!queue) {
    Refuse(0x100000DF, u"hintQueueFrame");
    return;
  }
  if (HiddenByCustomize(GMVIEW_CODE_HINT)) return;
  FrameId queued = 0;
  // Items are queued under their hint id, so the queue can be asked for it. The result stays 0
  // when the queue has no such item; a hint sent twice while the first still waits is therefore
  // not added again.
  FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_GET, reinterpret_cast<void*>(uintptr_t{notice.hintId}),
                   &queued);
  if (!queued) Enqueue(queue, 0, static_cast<int32_t>(notice.hintId), GmHintProc, &notice);
}

void OnHintClose(FrameId view, uint32_t hintId) {
  const FrameId queue = FrameGetChild(view, GMVIEW_CODE_HINT);
  // A close for a queue that does not exist is not logged, unlike a hint for one: there is simply
  // nothing to remove.
  if (!queue || HiddenByCustomize(GMVIEW_CODE_HINT)) return;
  FrameSendMessage(queue, UI_FRAME_QUEUE_MSG_REMOVE, reinterpret_cast<void*>(uintptr_t{hintId}),
                   nullptr);
}

void OnSearchResult(uint32_t searchId) {
  const PartySearchEntry* party = PartyCliSearchGetParty(searchId);
  if (!party) {
    Refuse(0x10000135, u"searchParty");
    return;
  }
  // The arguments after the text id are pairs of a parameter key and its value, and the final 0
  // ends the list. Leaving it out would make the encoder read past the arguments.
  Print(kChannelSystem,
        TextEncodeParams(kTextSearchParty, TEXT_PARAM_LITERAL_1, party->leaderName, 0));
}

// Whether the character client knows the quest (its record lookup asserts).
bool QuestKnown(uint32_t questId) {
  // Walks the character client's quests with a cursor that the enumeration advances itself. It
  // ends at CHAR_CHALLENGE_NONE, so a search for that value also answers false.
  unsigned index = 0;
  for (uint32_t id; (id = CharCliChallengeEnum(&index)) != CHAR_CHALLENGE_NONE;)
    if (id == questId) return true;
  return false;
}

void OnQuest(uint32_t questId) {
  // Must stay ahead of CharCliChallengeGetInfo, which asserts on an id it does not know.
  if (!QuestKnown(questId)) return;
  const CharChallengeInfo info = CharCliChallengeGetInfo(questId);
  // Without a name there is no line to show, so a null or empty one ends the notice quietly.
  if (!info.name || !info.name[0]) return;
  MissionNoticeText text{TextEncodeParams(kTextQuest, TEXT_PARAM_SEGMENT_1, info.name, 0)};
  // The view handles this notice too: its kNoticeNotify case queues the text in the notify text
  // control.
  FrameBroadcast(kNoticeNotify, &text, nullptr);
}

// ---------------------------------------------------------------- selection

// Selects the agent (reporting a party member to the character client).
void OnSelect(uint32_t id, const UiMsgGameSelect& select, uint32_t agent, uint32_t player) {
  // The selection is made before any flag is looked at, so it stands even if the interaction below
  // is skipped or refused.
  GmViewSelectAgent(agent, player);
  if (select.flags & FLAG_DUE_TO_CLICK) GmCamNoteSelection();
  // Without FLAG_NO_INTERACT the click interacts with the agent. A record
  // whose double click is not due to a click breaks the interaction's rule:
  // refused (the windows make these records, a broken one must not end the
  // client).
  if (select.flags & FLAG_NO_INTERACT) return;
  if ((select.flags & FLAG_DBL_CLICK) && !(select.flags & FLAG_DUE_TO_CLICK)) {
    Refuse(id, u"FLAG_DBL_CLICK without FLAG_DUE_TO_CLICK");
    return;
  }
  // Only the two click bits are handed on. A select record with no flags at all still interacts,
  // with 0 as its click bits.
  GmViewInteract(agent, false, select.flags & (FLAG_DBL_CLICK | FLAG_DUE_TO_CLICK));
}

// The agent view's hover agent; it takes only agents that have a view (the
// agent may have left view since the notice was made).
void SetHover(uint32_t agent) {
  // Agent 0 skips the validation and is passed on as it is; an agent without a view leaves the
  // hover as it was.
  if (!agent || AvValidate(agent)) AvSelectSetHover(agent);
}

// Brings the trade button, hover, camera and examine mode in line with the new targets. The trade
// button is worked out on each such notice; the hover and camera steps depend on the record's
// changed flags.
void OnTargets(FrameId view, const AvNoticeTargets& notice) {
  bool trade = notice.target && AvValidate(notice.target) && GmViewIsTradeTarget(notice.target);
  if (trade) {
    if (const FrameId window = FrameGetChild(view, kTradeWindowCode)) {
      // The trade window writes its answer here. A window that does not answer leaves 0, which
      // counts as no trade running, and the button stays shown.
      uintptr_t running = 0;
      FrameSendMessage(window, kTradeMsgIsRunning, nullptr, &running);
      trade = running == 0;
    }
  }
  GmViewSetControlShown(view, GMVIEW_CODE_BTN_TRADE, trade, GMVIEW_SHOW_DIRECT);
  if (notice.targetChanged) {
    // The new target takes over as the hover agent, so the mark that the cursor has moved is
    // dropped along with it.
    State().flags &= ~GMVIEW_STATE_CURSOR_MOVED;
    SetHover(notice.target);
  }
  if (notice.manualChanged) GmCamToggleTarget(0);
  // In examine mode the command goes out on each targets notice, whichever of its fields changed.
  if (State().flags & GMVIEW_STATE_GM_EXAMINE) GmViewExamineTarget();
}

// ---------------------------------------------------------------- map, labels and HUD

void OnAccountFeature(const AccountNoticeUnlock& notice) {
  // The check comes first because the id is used for the lookups below.
  if (notice.id >= kAccountFeatures) {
    Refuse(0x10000001, u"msg.feature < ACCOUNT_FEATURES");
    return;
  }
  if (UiAccountFeatureGetUnlockType(notice.id) == UI_UNLOCK_TYPE_NONE) return;
  const uint32_t available = AccountCliUnlockGetRemaining(notice.id);
  // With nothing remaining no line is printed. Otherwise the text gets two numbers: with 2
  // remaining of a total of 5, the first is 2 and the second 5.
  if (!available) return;
  Print(kChannelSystem, TextEncodeParams(kTextFeature, TEXT_PARAM_NUMBER_1, available,
                                         TEXT_PARAM_NUMBER_1 + 1,
                                         AccountCliUnlockGetTotal(notice.id), 0));
}

// Queues an unlock popup. The kind tells GmUnlockBlurbProc how to read the record: 0 account flag,
// 1 PvP update, 2 map extra, 3 added skill, as passed by GmViewOnNotice. The two must be changed
// together.
void OnUnlockBlurb(FrameId view, uint32_t kind, const void* record) {
  // The queue is made by the first popup and found by its control code afterwards.
  FrameId queue = FrameGetChild(view, GMVIEW_CODE_UNLOCK_BLURB);
  if (!queue) {
    // Static because its address goes to the queue as its create parameter; it stays valid after
    // this function returns.
    static const uint32_t kPriority = kUnlockBlurbQueueKind;
    queue = FrameCreate(view, kUnlockBlurbStyles, GMVIEW_CODE_UNLOCK_BLURB, UiFrameQueueProc,
                        reinterpret_cast<uintptr_t>(&kPriority), u"UnlockBlurb");
    FrameSetForm(view, u"GmView-Popup");
  }
  GmUnlockBlurbCreate create{kind, record};
  Enqueue(queue, 0, 0, GmUnlockBlurbProc, &create);
}

void OnGuildData(FrameId view) {
  GmViewState& s = State();
  // Either of two notices leads here. Only the first one that finds the flag set does anything;
  // see OnCinematicEnd for how the two label flags work together.
  if (!(s.flags & GMVIEW_STATE_GUILD_LABEL)) return;
  s.flags &= ~GMVIEW_STATE_GUILD_LABEL;
  if (!(s.flags & GMVIEW_STATE_CINEMATIC_LABEL)) GmLabelShowMapName(view);
}

// A nonzero agent becomes the hover agent and is held. Zero only ends the hold and leaves the
// hover agent itself unchanged, unlike SetHover, which passes zero on.
void OnHover(uint32_t agent) {
  if (agent) {
    if (!AvValidate(agent)) return;  // gone since the notice was made
    State().flags |= GMVIEW_STATE_HOVER_HELD;
    AvSelectSetHover(agent);
  } else {
    State().flags &= ~GMVIEW_STATE_HOVER_HELD;
  }
}

// Switches the mode in which OnTargets sends the examine command by itself. The player flags
// notice also ends the mode when the player is no longer a game master.
void OnToggleExamine() {
  if (!MissionCliIsGameMaster()) return;
  GmViewState& s = State();
  s.flags ^= GMVIEW_STATE_GM_EXAMINE;
  const wchar* line = (s.flags & GMVIEW_STATE_GM_EXAMINE) ? u"Examine mode enabled."
                                                           : u"Examine mode disabled.";
  Print(kChannelSystem, TextEncodeParams(kTextPlain, TEXT_PARAM_LITERAL_1, line, 0));
}


// A guild invitation: kind 0 names the guild; kinds 1 and 2 the inviter and
// the guild.
void OnGuildInvitation(const GuildNoticeInvitation& notice) {
  const GuildInvitation* in = notice.invitation;
  // An unknown kind is ignored without a log line. The bound comes from the table's size, so it
  // follows the table if texts are added.
  if (!in || in->kind >= std::size(kTextGuildInvite)) return;
  const uint32_t text = kTextGuildInvite[in->kind];
  if (in->kind == 0)
    Print(kChannelSystem, TextEncodeParams(text, TEXT_PARAM_LITERAL_1, in->guildName, 0));
  else
    Print(kChannelSystem, TextEncodeParams(text, TEXT_PARAM_LITERAL_1, in->name,
                                           TEXT_PARAM_LITERAL_1 + 1, in->guildName, 0));
}

// A friend's change of status (the notice holds the old category and status,
// the record the new ones).
void OnFriendChanged(const FriendNoticeChanged& notice) {
  const FriendRecord* record = notice.record;
  // Only a record in the friend category is reported, judged by its new category.
  if (!record || record->category != kFriendCategory) return;
  // Old status 1 and new 0 reports offline; old 0 and new 1 reports online. A change from 1 to 2
  // reports nothing, and neither does one from 0 to 4. A change from 4 to 0 counts as going
  // offline.
  if (record->status == kFriendStatusOffline && notice.status != kFriendStatusOffline)
    GmPersonFriendOffline(record->friendName, record->characterName);
  else if (notice.status == kFriendStatusOffline && record->status != kFriendStatusOffline &&
           record->status != kFriendStatusNone)
    GmPersonFriendOnline(record->friendName, record->characterName);
}

// A guild member's change of online state; the local player's own is no news.
void OnGuildMemberUpdated(const GuildNoticeMemberUpdated& notice) {
  if (!notice.name) return;
  const wchar* own = GuildCliGetPlayerName();
  // The views compare the characters; comparing the pointers would miss equal names held in
  // different places.
  if (own && std::u16string_view(own) == std::u16string_view(notice.name)) return;
  uint32_t cursor = 0;
  // The notice carries only the name and the previous value, so the member list is searched for
  // the present one. A name that is not in the list gives no message.
  while (const GuildMember* member = GuildCliEnumMembers(&cursor)) {
    if (std::u16string_view(member->name) != std::u16string_view(notice.name)) continue;
    // An empty second name falls back to the member's name, so the message always has a character
    // to name.
    const wchar* character = member->secondName[0] ? member->secondName : member->name;
    // Only a change between zero and nonzero is reported; one nonzero online value replacing
    // another is not.
    if (!member->onlineValue && notice.previousOnlineValue)
      GmPersonGuildMemberOffline(member->name, character);
    else if (member->onlineValue && !notice.previousOnlineValue)
      GmPersonGuildMemberOnline(member->name, character);
    return;
  }
}

// The district the player is in, for the district list.
void OnDistrict(FrameId view, uint32_t number) {
  const FrameId list = FrameGetChild(view, GMVIEW_CODE_DISTRICT);
  if (!list) return;
  // The notice brings only the district number. Map, territory and language are read from the
  // clients now, so the key describes the map current when the notice is handled.
  UiDistrictKey key{static_cast<int32_t>(MissionCliGetMapId()), GcApiGetTerritory(),
                    static_cast<int32_t>(MissionCliGetDistrictLanguage()), static_cast<int32_t>(number)};
  FrameSendMessage(list, UI_DISTRICT_MSG_SET_CURRENT, &key, nullptr);
}

// Game master: "<agent> canceled <skill>" and the like on channel 5.
void OnSkillUse(uint32_t id, const AvNoticeSkill& notice) {
  // Checked before ConstSkillGetData, so that only an id below CONST_SKILLS is looked up.
  if (notice.skill >= CONST_SKILLS) {
    Refuse(id, u"skill id out of range");
    return;
  }
  const wchar* agentName = CharCliAgentGetName(notice.agent);
  uint32_t nameId = 0;
  // The record is read as raw bytes, and the copy takes the name's text id from its offset without
  // needing that place to be aligned for a 32-bit read.
  std::memcpy(&nameId, ConstSkillGetData(notice.skill) + CONST_SKILL_NAME_BYTE, sizeof nameId);
  // The notice id picks the word: 0x10000025 - 0x10000023 = 2 gives " used ". Only the five ids
  // 0x10000023 to 0x10000027 may be passed in. An agent without a name gets the text kTextGone
  // instead.
  const wchar* line = TextConcatCoded(agentName ? agentName : TextEncode(kTextGone),
                                      TextEncodeParams(kTextPlain, TEXT_PARAM_LITERAL_1,
                                                       kSkillUseWords[id - 0x10000023], 0));
  line = TextConcatCoded(line, TextEncode(nameId));
  CommNoticePrint print{kChannelGameMaster, line};
  // Comes back to this view as well, but its print case shows only channel 7 as error text, so
  // this channel 5 line passes it by.
  FrameBroadcast(COMM_NOTICE_PRINT, &print, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- interface

bool GmViewIsPartyPlayer(uint32_t playerId) {
  if (!playerId) return false;
  // While observing, each nonzero player counts as one of the party; the party client is not
  // asked.
  if (State().observing) return true;
  const uint32_t local = MissionCliGetPlayerId();
  if (playerId == local) return true;
  const uint32_t own = CharCliPlayerGetAgent(local);
  // The local player has already been accepted above, so this concerns others only: without the
  // party flag on the own agent there is no party to find them in.
  if (!own || !(AvGetCharFlags(own) & kCharFlagParty)) return false;
  unsigned position = 0;
  // The lookup wants a place for the position; only whether the player was found matters here.
  return PartyCliFindPlayer(PartyCliGetPartyId(), playerId, &position);
}

// An agent that belongs to a player is judged by that player. The rest can be the controlled
// agent, a henchman or a hero of the party.
bool GmViewIsPartyAgent(uint32_t agent) {
  if (!agent) return false;
  if (State().observing) return true;
  if (const uint32_t player = AvGetCharPlayerId(agent)) return GmViewIsPartyPlayer(player);
  const uint32_t controlled = CharCliAgentGetControlled();
  // The controlled agent counts even without a party, hence the test ahead of the party flag.
  if (agent == controlled) return true;
  if (!controlled || !(AvGetCharFlags(controlled) & kCharFlagParty)) return false;
  const uint32_t party = PartyCliGetPartyId();
  unsigned position = 0;
  uint32_t owner = 0;
  // Henchmen are tried first; heroes are searched only if that finds nothing. The position and the
  // owner are not used.
  return PartyCliFindHenchman(party, agent, &position) ||
         PartyCliFindHeroOwner(party, agent, &owner);
}

void GmViewShowAgentSpeech(FrameId view, const AtMonologCreate& record) {
  // The direct way to show speech. It does not depend on the speech subscription, so it also works
  // during a cinematic; the id only serves the log line if the agent is refused.
  ShowSpeech(view, kNoticeSpeech, record);
}

void GmViewExamineTarget() {
  if (!MissionCliIsGameMaster()) return;
  char16_t line[32];
  const uint32_t target = AvSelectGetTarget();
  char ascii[32];
  // The longest result is ten characters of command and ten digits, for 4294967295, plus the
  // terminator: 21 of the 32 places.
  const int length = std::snprintf(ascii, sizeof ascii, "/.examine %u", target);
  // Running up to and including length copies the terminating zero too. Widening each char is
  // enough because the text is plain ASCII.
  for (int i = 0; i <= length; ++i) line[i] = static_cast<char16_t>(ascii[i]);
  CommCliSendChat(line, 0);
}

// The observing state must be set before this call: it decides here, once, which of the two party
// notices the view subscribes to.
void GmViewRegisterNotices(FrameId view) {
  for (const uint32_t id : kNotices) {
    if (id != kPartyFormed)
      FrameRegisterMessage(view, id);
    else
      FrameRegisterMessage(view, State().observing ? 0x10000129u : 0x10000112u);
  }
  for (const uint32_t id : kEngineMessages) FrameRegisterMessage(view, id);
}

// Dispatches one message to its handler and returns true when it has a case here; the rest get the
// answer of GmViewOnWindowNotice. The id alone decides what param is: a pointer to a record, or a
// plain number read with Value. A case that treats one as the other would read a wrong address or
// hand on a pointer as an id.
bool GmViewOnNotice(FrameId view, uint32_t id, void* param, void* reply) {
  // Every record below is its sender's; a notice that should carry one and
  // arrives without it has nothing to act on.
  auto* p = param;
  switch (id) {
    // Agents and frames over agents.
    case AV_NOTICE_VIEW_CREATED:
      // Only agents that belong to a player can get a party marker; for others the player id is 0.
      if (const uint32_t player = AvGetCharPlayerId(Value(p))) GmViewCreatePartyMarker(view, player);
      return true;
    case AV_NOTICE_STATUS:
      // The name frame is told only when bit 31 of the changed mask is set; other status changes
      // do not concern it.
      if (p && (static_cast<AvNoticeStatus*>(p)->changed & 0x80000000u))
        SendToName(id, view, static_cast<AvNoticeStatus*>(p)->agent, AT_NAME_MSG_FLAGS, p);
      return true;
    case AV_NOTICE_FLOAT_TEXT:
      if (p) OnFloat(view, id, *static_cast<AvNoticeFloat*>(p), AtFloatFrameProc);
      return true;
    case AV_NOTICE_FLOAT_NUMBER:
      if (p) OnFloat(view, id, *static_cast<AvNoticeFloat*>(p), AtModelNumberFrameProc);
      return true;
    case AV_NOTICE_FLOAT_MESSAGE:
      if (p) OnFloat(view, id, *static_cast<AvNoticeFloat*>(p), AtModelTextFrameProc);
      return true;
    case 0x1000000E:
    case 0x10000010:
    case 0x10000012:
      DestroyOverAgent(view, id, GMVIEW_RANGE_FLOATING_TEXT, Value(p));
      return true;
    case kNoticeSpeech:
      if (p) {
        // The record's value is the agent and its data the text. The time is passed as 0 here,
        // while chat speech passes 3000.
        const auto& notice = *static_cast<CharNoticeText17*>(p);
        ShowSpeech(view, id, AtMonologCreate{notice.value, notice.data, 0, 0});
      }
      return true;
    case 0x10000018:
      DestroyOverAgent(view, id, GMVIEW_RANGE_SPEECH, Value(p));
      return true;
    case AV_NOTICE_OVERLAY_SHOWN:
      // CreateOverAgent does not test the agent, so the range check has to be made here.
      if (p && AgentFits(id, static_cast<AvNoticeOverlay*>(p)->agent))
        CreateOverAgent(view, GMVIEW_RANGE_NAME, static_cast<AvNoticeOverlay*>(p)->agent,
                        kNameStyles, AtNameFrameProc, p);
      return true;
    case AV_NOTICE_OVERLAY_HIDDEN:
      DestroyOverAgent(view, id, GMVIEW_RANGE_NAME, Value(p));
      return true;
    case AV_NOTICE_OVERLAY_CHANGED:
      if (p) SendToName(id, view, static_cast<AvNoticeOverlay*>(p)->agent, AT_NAME_MSG_UPDATE, p);
      return true;
    case CHAR_NOTICE_PLAYER_GROUP:
      GmViewCreatePartyMarker(view, Value(p));
      return true;
    case AV_NOTICE_HIDDEN_DAMAGE:
      if (p) OnOverlay(view, *static_cast<AvNoticeHiddenDamage*>(p));
      return true;

    // Camera.
    case AV_NOTICE_VIEW_DESTROYED:
      GmCamOnAgentGone(Value(p));
      return true;
    case AV_NOTICE_FOCUS_AGENT:
      GmCamSetSubject(Value(p));
      return true;
    case CHAR_NOTICE_BUFF_TARGET_ADD:
      if (p) {
        const auto& notice = *static_cast<CharNoticeBuffTarget*>(p);
        // The camera follows the buffs of the controlled agent only; those of other agents end
        // here. Removal below is not filtered and hands on each id.
        if (notice.record && notice.agent == CharCliAgentGetControlled())
          GmCamOnBuffAdded(GmCamBuff{notice.record->skill, notice.record->value, notice.record->buffId});
      }
      return true;
    case CHAR_NOTICE_BUFF_TARGET_REMOVE:
      GmCamOnBuffRemoved(Value(p));
      return true;
    case CINEMATIC_NOTICE_GAME_CAMERA:
      if (p) OnCameraRequest(*static_cast<CinematicCameraRecord*>(p));
      return true;
    case AV_NOTICE_FOCUS_MARKER:
      if (p) GmCamSetMarker(static_cast<AvNoticeFocusMarker*>(p)->marker);
      return true;
    case CINEMATIC_NOTICE_FADE:
      if (p) GmCamJitter(static_cast<CinematicNoticeFade*>(p)->value, static_cast<CinematicNoticeFade*>(p)->seconds);
      return true;
    case CINEMATIC_NOTICE_EFFECT:
      if (p) {
        const auto& notice = *static_cast<CinematicNoticeEffect*>(p);
        GmCamShake(static_cast<float>(notice.value), notice.amount, notice.seconds);
      }
      return true;
    case AV_NOTICE_SHAKE:
      if (p) OnShakeByAgent(*static_cast<AvNoticeShake*>(p));
      return true;
    case CHAR_NOTICE_73:
      if (p) OnShakeByPoint(*static_cast<CharNoticePointRecord*>(p));
      return true;

    // Cinematics, death and screen effects.
    case CINEMATIC_NOTICE_STARTED:
      OnCinematicStart(view);
      return true;
    case CINEMATIC_NOTICE_ENDED:
      OnCinematicEnd(view);
      return true;
    case AV_NOTICE_DEATH_SHOWN:
      OnDeath();
      return true;
    case AV_NOTICE_RESURRECTED:
      OnRise();
      return true;
    case CHAR_NOTICE_34:
      if (p) GmViewApplyScreenEffect(static_cast<CharNoticeValueFloat*>(p)->value,
                                     static_cast<CharNoticeValueFloat*>(p)->fifth);
      return true;

    // Chat and speech.
    case COMM_NOTICE_PRINT:
      if (p) {
        const auto& line = *static_cast<CommNoticePrint*>(p);
        if (line.channel == kChannelError && line.coded) GmViewShowErrorText(view, line.coded);
      }
      return true;
    case kNoticeChatAgent:
      if (p) OnChatAgent(view, *static_cast<CharNoticeTextAgent*>(p));
      return true;
    case CHAR_NOTICE_TEXT_ABOUT:
      if (p) OnChatPlayer(view, *static_cast<CharNoticeTextAbout*>(p));
      return true;
    case MISSION_NOTICE_ANNOUNCE:
      if (p) GmLabelShow(view, GMVIEW_CODE_ANIM_MONITOR, p);
      return true;
    case 0x10000090:
      // The chat gets the parameter as it came, including a null one.
      if (const FrameId chat = FrameGetChild(view, GMVIEW_CODE_CHAT))
        FrameSendMessage(chat, kChatMsgWhisper, p, nullptr);
      return true;
    case kNoticeNotify:
      if (const FrameId queue = FrameGetChild(view, GMVIEW_CODE_NOTIFY_TEXT))
        Enqueue(queue, 0, 0, GmNotifyTextProc, p);
      return true;
    case CHAR_NOTICE_HERO_AI_MODE:
      if (p) OnHeroAiMode(*static_cast<CharHeroActive*>(p));
      return true;
    case CHAR_NOTICE_0C:
      if (p) OnDialogue(view, *static_cast<CharNotice0C*>(p));
      return true;
    case CHAR_NOTICE_HINT_SHOW:
      if (p) OnHint(view, *static_cast<CharNoticeHint*>(p));
      return true;
    case CHAR_NOTICE_HINT_CLOSE:
      if (p) OnHintClose(view, static_cast<CharNoticeId*>(p)->id);
      return true;
    case 0x10000023:
    case 0x10000024:
    case 0x10000025:
    case 0x10000026:
    case 0x10000027:
      if (p) OnSkillUse(id, *static_cast<AvNoticeSkill*>(p));
      return true;
    case GUILD_NOTICE_INVITE_ADDED:
      if (p) OnGuildInvitation(*static_cast<GuildNoticeInvitation*>(p));
      return true;
    case 0x10000135:
      // Here the parameter points to the id, unlike the notices that carry the id as the parameter
      // itself.
      if (p) OnSearchResult(*static_cast<uint32_t*>(p));
      return true;
    case CHAR_NOTICE_CHALLENGE_ADD:
      if (p) OnQuest(static_cast<CharNoticeChallenge*>(p)->id);
      return true;

    // Selection and targeting.
    case AV_NOTICE_TARGETS:
      if (p) OnTargets(view, *static_cast<AvNoticeTargets*>(p));
      return true;
    case 0x100000B1:
      if (p) {
        const auto& select = *static_cast<UiMsgGameSelect*>(p);
        // The record's id is an agent here, with 0 for the player. In the next case it is a
        // player, whose agent is looked up first, and both are passed on.
        OnSelect(id, select, select.id, 0);
      }
      return true;
    case 0x100000B2:
      if (p) {
        const auto& select = *static_cast<UiMsgGameSelect*>(p);
        OnSelect(id, select, CharCliPlayerGetAgent(select.id), select.id);
      }
      return true;

    // Map, labels and HUD.
    case ACCOUNT_NOTICE_UNLOCK:
      if (p) OnAccountFeature(*static_cast<AccountNoticeUnlock*>(p));
      return true;
    case CHAR_NOTICE_CONTROLLED_PLAYER:
      GmWalkSetPlayer(Value(p));
      return true;
    case MISSION_NOTICE_PLAYER_FLAGS:
      // The flags can give or take the game master's rights, so keys and start menu icons are set
      // up again, and examine mode ends if the rights are gone.
      GmViewReregisterKeys(view);
      GmViewCreateStartMenuIcons(view);
      if (!MissionCliIsGameMaster()) State().flags &= ~GMVIEW_STATE_GM_EXAMINE;
      return true;
    case ACCOUNT_NOTICE_FLAG_SET:
      OnUnlockBlurb(view, 0, p);
      return true;
    case ACCOUNT_NOTICE_PVP_UPDATED:
      OnUnlockBlurb(view, 1, p);
      return true;
    case CHAR_NOTICE_MAP_EXTRA:
      // A record whose value is 0 brings no popup.
      if (p && static_cast<CharNoticeMapExtra*>(p)->value) OnUnlockBlurb(view, 2, p);
      return true;
    case ACCOUNT_NOTICE_SKILL_ADDED:
      OnUnlockBlurb(view, 3, p);
      return true;
    case FRIEND_NOTICE_CHANGED:
      if (p) OnFriendChanged(*static_cast<FriendNoticeChanged*>(p));
      return true;
    case GUILD_NOTICE_MEMBER_UPDATED:
      if (p) OnGuildMemberUpdated(*static_cast<GuildNoticeMemberUpdated*>(p));
      return true;
    case MISSION_NOTICE_DISTRICT:
      OnDistrict(view, Value(p));
      return true;
    case 0x100000C9:
    case 0x100000CA:
      OnGuildData(view);
      return true;
    case AT_NOTICE_HOVER_AGENT:
      OnHover(Value(p));
      return true;
    case 0x1000019B:
      // A question rather than an event: the answer, 1 or 0, is written as a 32-bit value to the
      // sender's reply, if it gave one.
      if (reply) *static_cast<uint32_t*>(reply) = (State().flags & GMVIEW_STATE_HOLD_208) != 0;
      return true;
    case 0x10000191:
      GmViewExamineTarget();
      return true;
    case 0x10000192:
      OnToggleExamine();
      return true;
    case 0x100000A2:  // a gadget's text: the game view shows nothing of it
      return true;
    default:
      return GmViewOnWindowNotice(view, id, param, reply);
  }
}
