// The game view's process-wide state and the steps of its frame procedure,
// shared by the frame (gmview.cpp), its HUD (gmviewhud.cpp) and its world
// rendering. The rendering steps (view transform, frame begin, tick, world
// render, post-processing) are in gmviewrender.cpp.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "krz/ui/game/gmview.h"

// The state word.
enum : uint32_t {
  GMVIEW_STATE_CURSOR_MOVED = 0x1,        // the cursor moved since the last hover pick
  GMVIEW_STATE_HOVER_HELD = 0x2,          // a hover agent is held by notice 0x10000185
  GMVIEW_STATE_GM_SKILL_NOTICES = 0x4,    // game master: skill-use notices subscribed
  GMVIEW_STATE_GM_EXAMINE = 0x8,          // game master: examine mode
  GMVIEW_STATE_MATCH_CREATED = 0x10,      // the match window exists (once per view)
  GMVIEW_STATE_CINEMATIC_LABEL = 0x20,    // the map-name label waits for the cinematic's end
  GMVIEW_STATE_GUILD_LABEL = 0x40,        // the map-name label waits for the guild data
  GMVIEW_STATE_NO_CLICK_INTERACT = 0x80,  // flag preference 21 off
  GMVIEW_STATE_CURSOR_INSIDE = 0x100,
  GMVIEW_STATE_PICK_DROP = 0x200,         // hover pick with mask 0x200 (drag query kind 15)
  GMVIEW_STATE_NO_CLICK_WALK = 0x400,     // flag preference 23 off
  GMVIEW_STATE_AGENT_REFLECTIONS = 0x800, // agents drawn into the reflections
  GMVIEW_STATE_POSTPROC_INPUT = 0x1000,   // the last map render asked for the post-processing input
  GMVIEW_STATE_NAMES_1 = 0x4000,          // flag preference 89 (inverted while key 137 is held)
  GMVIEW_STATE_NAMES_2 = 0x8000,          // flag preference 90 (inverted while key 148 is held)
  GMVIEW_STATE_HOLD_208 = 0x10000,        // key action 208 held
  GMVIEW_STATE_GM_CONCISE = 0x20000,      // game master: concise skill descriptions toggled
  GMVIEW_STATE_CINEMATIC_PENDING = 0x40000,  // opened with a cinematic not started yet
  GMVIEW_STATE_WORLD_MAP_OPAQUE = 0x80000,   // the world map covers the screen
};

// Frame timer codes of the game view.
enum : uint32_t {
  GMVIEW_TIMER_ERROR_TEXT = 0,
  GMVIEW_TIMER_WORLD_MAP = 1,
};

// User values of the world map frame (child 133).
enum : uintptr_t {
  GMVIEW_WORLD_MAP_FADING_IN = 0,
  GMVIEW_WORLD_MAP_HIDDEN = 1,
  GMVIEW_WORLD_MAP_SHOWN = 2,
};

struct GmViewState {
  FrameId frame;              // the game view while it exists, else 0
  uint32_t flags;             // the state word
  uint8_t hide[GMVIEW_CODE_DIRECT_TERM];  // hide-reason bytes
  bool observing;             // fixed for the lifetime of one game view
  uint32_t mapId;
  uint32_t mapKind;           // 0 outpost-like, 1 game map
  Vec2 hoverPoint;            // normalised cursor point of the last move
  Vec2 screenSize;            // of the last layout
  uint32_t lastTradeMs;       // last trade activity (now - 7500 at creation)
  uint32_t npcAgent;          // the NPC whose interaction window is open
  uint32_t observedParties;   // observed party windows (observer mode)
  uint32_t itemTool[3];       // pending item combination
  float clickCounter;         // kind-0 click counter, dropped by the tick
  Vec3 eye;                   // camera placement of the last frame begin
  Vec3 target;
  float fov;
};

GmViewState& GmViewGetState();

// Creation (frame message 9; create flags bit 0: the map opens with a
// cinematic) and the reset of the state word and the view preferences.
void GmViewCreate(FrameId view, uintptr_t createFlags);
void GmViewResetState();

// The attribute-point hint of a hero (also on notice 0x10000038): 10 free
// points or more, above half of the hero's total.
struct CharHeroActive;
void GmViewOnHeroChanged(const CharHeroActive& hero);

// True while a cinematic runs (the camera's cinematic mode is requested).
bool GmViewIsCinematic();

// The rendering steps the frame procedure calls (world rendering):
// before every message with a frame id, when eye and target differ.
void GmViewSetViewTransform(FrameId view, const Vec3& eye, const Vec3& target, float fov);
// Message 49: the scene post-processing.
void GmViewPostProcess(FrameId view);
// Message 60: the camera's update, the view transform, the agent texts and the
// render event's check value.
void GmViewFrameBegin(FrameId view, const FrameMsgRender& msg);
// Message 61: walking, the agent view's and the mission client's ticks.
void GmViewTick(FrameId view, const FrameMsgTick& msg);
// Message 67: the world.
void GmViewRenderWorld(FrameId view, const FrameMsgLayoutDone& msg);

// The HUD (gmviewhud.cpp).
void GmViewCreateHud(FrameId view);
void GmViewCreatePlayerHud(FrameId view);
void GmViewCreateStartMenuIcons(FrameId view);

// The game notices. `GmViewRegisterNotices` makes the view's subscriptions at
// creation; `GmViewOnNotice` is the switch over the notice ids
// (gmviewnotices.cpp), which hands the window, item, party, hero and skill
// notices to `GmViewOnWindowNotice` (gmviewnotices_windows.cpp). Both return
// true when they handled the id.
void GmViewRegisterNotices(FrameId view);
bool GmViewOnNotice(FrameId view, uint32_t id, void* param, void* reply);
bool GmViewOnWindowNotice(FrameId view, uint32_t id, void* param, void* reply);

// The agent, camera, cinematic, chat, selection, map, label and HUD notices
// (gmviewnotices.cpp).
struct AtMonologCreate;
// Speech over an agent {agent, coded text, milliseconds, kind}: replaces the
// agent's bubble. An agent id past the frames' range is refused and logged.
void GmViewShowAgentSpeech(FrameId view, const AtMonologCreate& record);
// Whether a selected player (agent) is reported to the character client as a
// member of the player's party: always while observing; the local player and
// the controlled character; others only while the controlled character has
// character flag 0x10 and they are in the player's party (players, henchmen,
// heroes).
bool GmViewIsPartyPlayer(uint32_t playerId);
bool GmViewIsPartyAgent(uint32_t agent);
// Game master: the chat command "/.examine <target>" for the current target.
void GmViewExamineTarget();
// A hero's line on channel 11: text 1643 (the hero's name, the coded hint).
void GmViewPrintHeroLine(const CharHeroActive& hero, const wchar* hint);

// ---- The selection, NPC-window, pet-commander and recent-contact functions
// (gmviewselect.cpp) and the window notices' records (gmviewnotices_windows.cpp).

// Refuses a notice whose record a hostile server could make break an invariant:
// logs "GmView: notice 0x%08x ignored: %s" once at severity 2.
void GmViewRefuseNotice(uint32_t id, const char* reason);

// Selects the agent when valid and, unless key action 208 is held, tells the
// character client the player (or the agent) when the party tests accept it.
// A player id of 0 means the agent's own.
void GmViewSelectAgent(uint32_t agent, uint32_t playerId);
// Another player's character that is not hostile.
bool GmViewIsTradeTarget(uint32_t agent);

// The NPC vendor or dialogue record of notice 0x100000B3.
struct GmViewNpcRecord {
  uint32_t kind;     // 6: the NPC window (row 55); else the vendor (row 54), 8 and 9 "big"
  uint32_t npc;      // the NPC's agent
  uint32_t third;
  uint32_t reset;    // non-zero: the open window goes first
};
void GmViewOpenNpcWindow(FrameId view, const GmViewNpcRecord& record);
// Closes the pet commanders (children 48..55) that show the pet.
void GmViewClosePetCommanders(FrameId view, uint32_t pet);
// Opens the pet's commander: row 30 for the controlled character's pet, else
// row 31 + the commander slot of the owning hero. False (nothing opened) for a
// pet the character client does not know or a hero without a commander slot.
bool GmViewOpenPetCommander(FrameId view, uint32_t pet);
// Records the player as a recent contact of the kind (3 party, 4 trade).
void GmViewAddRecentContact(uint32_t playerId, uint32_t kind);

// Message 70 to a pet commander: which pet it shows (written to the word).
constexpr uint32_t GMVIEW_PET_COMMANDER_MSG_QUERY = 70;
// Notice 0x100001AC, broadcast by the pet commander toggle (0x100001AF), takes
// the commanders' open question (GmCommanderOpenQuery, gmagentcommander.h):
// each pet commander showing the pet writes 1 through its pointer.
// The template notices 0x100001B4..0x100001B9 take a record of the template
// windows whose first word is the kind or flag (0x100001B9: the second).

// The agents' overlay filter from flag preference 59 and the map (also at
// creation).
void GmViewApplyOverlayPref();

// The party window (child 89): with show, made when there is a party (an
// existing one is activated), hidden under a hide reason, told when the
// mission selection is open, placed from window preference 72 with its height
// reset; without show, destroyed.
void GmViewShowPartyWindow(FrameId view, bool show);

// ---- The key actions and the child notifications (gmviewkeys.cpp).

struct FrameMsgKey;
// Registers the player's key actions (any modifiers), then the walking keys
// while playing and the free camera's while its mode is requested; the
// developer keys of game masters (Ctrl+Shift, priority). The re-registration
// drops every registration of the view first (notice 0x1000008A, the free
// camera's developer key).
void GmViewRegisterKeys(FrameId view);
void GmViewRegisterDevKeys(FrameId view);
void GmViewReregisterKeys(FrameId view);
// Frame messages 30 (pressed) and 32 (released).
void GmViewOnKeyAction(FrameId view, const FrameMsgKey& key);
void GmViewOnKeyRelease(FrameId view, const FrameMsgKey& key);
// A game master's developer action: handled only with exactly Ctrl+Shift.
bool GmViewOnDevKey(FrameId view, uint32_t action, uint32_t modifiers);
// The agents' name filter from the state bits 0x4000 and 0x8000 and the map.
void GmViewApplyNameDisplay();
// The compass command of a key action (214..217, 258..261, 175, 219); any
// other action is fatal.
void GmViewOnCompassCommand(FrameId view, uint32_t action);
// The hero of commander roster index commanderIndex uses (or, while 208 is
// held, toggles) its skill-bar slot.
void GmViewUseHeroSkill(uint32_t commanderIndex, uint32_t slot);
// Selects party 0's member in the slot (players by player id, others by agent).
void GmViewTargetPartyMember(uint32_t slot);
// Selects the next (previous) party member with a valid agent after the
// current one, wrapping around; slots without a record are skipped.
void GmViewCyclePartyTarget(bool forward);
// A start-menu item chosen (0..16); 0 when it is not available, else 1.
uint32_t GmViewOnStartMenuItem(FrameId view, uint32_t item);
// The observer's question whether to leave the observed game (child 87).
void GmViewShowLeavePrompt(FrameId view);
void GmViewTogglePartyWindow(FrameId view);
// The chat window starts a whisper to the name.
void GmViewReplyToPlayer(FrameId view, const wchar* name);
// Frame message 46 from a child that is no floating window; true when taken.
bool GmViewOnChildNotify(FrameId view, const FrameNotifyRecord& notify);

// Notification 7 of the party window (value1 points to it): the detach
// button's rectangle {left, bottom, right, top} in root coordinates and the
// party to show in a further window.
struct GmViewPartyDetach {
  float rect[4];
  uint32_t party;
};

// ---- World input, interaction and the item confirmations (gmviewinput.cpp,
// gmviewitems.cpp).

// Child codes of the item dialogs.
enum : int32_t {
  GMVIEW_CODE_ITEM_DROP_CONFIRM = 91,  // "drop this item?" (text 1111 or 1112)
  GMVIEW_CODE_TOOL_CONFIRM = 98,       // the tool of kind 3 on a protected item (text 31618)
  GMVIEW_CODE_SALVAGE_CONFIRM = 99,    // a salvage of a rare item (text 44178)
  GMVIEW_CODE_GOLD_SPLIT = 105,        // the amount of gold to drop
  GMVIEW_CODE_ITEM_SPLIT = 106,        // the quantity of a stack to drop
  GMVIEW_CODE_STACK_SPLIT = 107,       // the quantity of a stack to move into a bag
};

// The trade window (row 53) writes into the reply word of message 71 whether
// a trade is running.
constexpr uint32_t GMVIEW_TRADE_MSG_IS_RUNNING = 71;
// A drop of a single item within this long of the last trade activity asks
// first.
constexpr uint32_t GMVIEW_TRADE_QUIET_MS = 59999;

// Dropping an item on the world: a stack asks for the quantity (child 106); a
// single item asks (child 91) while a trade runs or soon after the last trade
// activity, else drops at once. An item the item client no longer knows is
// refused (logged once).
void GmViewConfirmItemDrop(FrameId view, uint32_t item);

// Notice 0x1000019E, the inventory's place request.
struct GmViewMoveRecord {
  uint32_t item;
  uint32_t bag;    // bag slot
  uint32_t slot;   // cell in the bag, 255 any
  uint32_t split;  // non-zero: ask for the quantity first
};
void GmViewMoveItem(FrameId view, const GmViewMoveRecord& record);
// The quantity dialog of a move (child 107); its answer moves the chosen
// quantity to the bag and slot it was given.
void GmViewShowStackSplit(FrameId view, uint32_t item, uint32_t bag, uint32_t slot);
// Message 71 to the stack split dialog: {bag, slot}; message 70 reads them
// back into a reply of two words.
enum : uint32_t {
  GMVIEW_SPLIT_MSG_GET_TARGET = 70,
  GMVIEW_SPLIT_MSG_SET_TARGET = 71,
};

// Notice 0x100000FB, the item client's combination request {kind, item, words
// 2 and 3}, with the tool use remembered from notice 0x10000100.
struct GmViewCombineRecord {
  uint32_t kind;
  uint32_t item;
  uint32_t word2;
  uint32_t word3;
};
void GmViewOnItemCombine(FrameId view, const GmViewCombineRecord& record);
// The create record of the "Salvage" window (row 40) a combination opens.
struct GmViewSalvageRecord {
  uint32_t item;
  uint32_t word2;
  uint32_t word3;
  uint32_t kind;
  uint32_t toolItem;
  uint32_t toolTarget;
};

// Dropping carried gold: below 2 gold one gold at once, else the amount
// dialog (child 105).
void GmViewDropGold(FrameId view);

// The answers of the item dialogs (children 91, 105, 106 and 107); false for
// any other child.
bool GmViewOnItemDialogNotify(FrameId view, const FrameNotifyRecord& notify);

// The drag kinds the game view takes (drag queries, frame message 40, and
// drops, 38). The data of the HUD's drags is one 32-bit word; a skill's is
// {skill, agent, hot key index (8: from outside a skill bar)}.
enum : uint32_t {
  GMVIEW_DRAG_COMPASS = 0,             // answered 1; the drop goes to the compass
  GMVIEW_DRAG_GOLD = 3,                // carried gold
  GMVIEW_DRAG_ITEM = 5,                // an item
  GMVIEW_DRAG_BAG = 6,                 // a bag
  GMVIEW_DRAG_KIND_7 = 7,
  GMVIEW_DRAG_SKILL = 8,               // a skill of a skill bar
  GMVIEW_DRAG_START_MENU_ENTRY = 9,
  GMVIEW_DRAG_START_MENU_ICON = 10,
  GMVIEW_DRAG_USE_ON_AGENT = 15,       // an object used on the gadget under the cursor
};

struct FrameMsgMouse;
struct FrameMsgDrag;
// Frame message 34: mouse-look with the right or middle button (camera mode 5),
// the left button's pick, selection or ground click. Nothing while the world
// map covers the screen or a cinematic runs.
void GmViewOnMouseButton(FrameId view, const FrameMsgMouse& mouse);
// Frame messages 42 (move), 44 (button up), 45 (wheel) and 43 (motion while
// looking with the mouse).
void GmViewOnMouseMove(FrameId view, const FrameMsgMouse& mouse);
void GmViewOnMouseUp(FrameId view, const FrameMsgMouse& mouse);
void GmViewOnMouseWheel(FrameId view, const FrameMsgMouse& mouse);
void GmViewOnMouseLook(const FrameMsgMouse& mouse);
// Frame message 40: writes the accepted kind through the record's result
// pointer (left alone for kinds the view does not take).
void GmViewQueryCursor(const FrameMsgDrag& drag);
// Frame message 38: the drop, by kind and the kind the query accepted.
void GmViewOnDrop(FrameId view, const FrameMsgDrag& drag);

// What a click (selectFlags: FLAG_DUE_TO_CLICK, with FLAG_DBL_CLICK for a
// double click) or a key (0) does with the agent: the core action's world
// action, GM_CORE_ACTION_NONE (6) for none. secondAction turns an action other
// than approach or trade into approach.
uint32_t GmViewInteractionKind(uint32_t agent, uint32_t secondAction, uint32_t selectFlags);
// Interacts with the agent: nothing for an invalid agent or while observing;
// without an action a double click or a key calls the target while the
// call-target key is held; the attack clicks on the teaching maps count
// towards the click hint; then the core action performs the kind. Asserts
// that FLAG_NO_INTERACT is clear and that a double click is due to a click.
void GmViewInteract(uint32_t agent, uint32_t secondAction, uint32_t selectFlags);
