// The agent view's global notices (frame messages) and the records they carry.
// The HUD windows read these records by field name during the broadcast; the
// text fields are coded strings valid only during the broadcast.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : uint32_t {
  // Parameter: the agent id itself, (void*)(uintptr_t)agent.
  AV_NOTICE_VIEW_CREATED = 0x10000007,
  AV_NOTICE_VIEW_DESTROYED = 0x10000008,
  // AvNoticeFloat (text, colour, a1, a4, a5).
  AV_NOTICE_FLOAT_TEXT = 0x1000000D,
  // AvNoticeFloat (a number or a skill).
  AV_NOTICE_FLOAT_NUMBER = 0x1000000F,
  // AvNoticeFloat (a message).
  AV_NOTICE_FLOAT_MESSAGE = 0x10000011,
  // AvNoticeOverlay: a view's overlay became visible.
  AV_NOTICE_OVERLAY_SHOWN = 0x10000019,
  // Parameter: the agent id itself. The view's overlay is no longer visible.
  AV_NOTICE_OVERLAY_HIDDEN = 0x1000001A,
  // AvNoticeOverlay: a visible overlay changed its style.
  AV_NOTICE_OVERLAY_CHANGED = 0x1000001B,
  // AvNoticeTargets.
  AV_NOTICE_TARGETS = 0x10000020,
  // Parameter: the agent id itself.
  AV_NOTICE_FOCUS_AGENT = 0x10000022,
  // AvNoticeFocusMarker.
  AV_NOTICE_FOCUS_MARKER = 0x1000006F,
  // AvNoticeStatus: a character's status changed.
  AV_NOTICE_STATUS = 0x10000009,
  // AvNoticeMarker: a character's marker byte.
  AV_NOTICE_MARKER = 0x1000000A,
  // AvNoticeDamage: damage shown on the player or the observed character.
  AV_NOTICE_DAMAGE = 0x1000000B,
  // AvNoticeLevel.
  AV_NOTICE_LEVEL = 0x10000014,
  // AvNoticeProfessions.
  AV_NOTICE_PROFESSIONS = 0x1000001D,
  // AvNoticeHiddenDamage: damage on a character that is not drawn.
  AV_NOTICE_HIDDEN_DAMAGE = 0x1000001F,
  // AvNoticeSkill: a skill's hit / its interruption.
  AV_NOTICE_SKILL_HIT = 0x10000024,
  AV_NOTICE_SKILL_INTERRUPTED = 0x10000026,
  // AvNoticeSkillTime: a skill's use is shown (activation time t1 and t2, or
  // an attack skill's end time and animation length).
  AV_NOTICE_SKILL_STARTED = 0x10000027,
  // AvNoticeShake: the camera shakes.
  AV_NOTICE_SHAKE = 0x10000072,
  // Parameter: a uint32_t holding the focus character's agent id. Its death
  // animation ended / it came back to life.
  AV_NOTICE_DEATH_SHOWN = 0x1000008B,
  AV_NOTICE_RESURRECTED = 0x1000008C,
  // AvNoticeItemPickedUp: the focus character picked an item up.
  AV_NOTICE_ITEM_PICKED_UP = 0x100000F4,
};

struct AvNoticeItemPickedUp {
  uint32_t item;
};

// The character records.
struct AvNoticeStatus {
  uint32_t agent;
  uint32_t status;   // the new word & 0x80008892
  uint32_t changed;  // the changed bits of that mask
};
struct AvNoticeMarker {
  uint32_t agent;
  uint32_t value;
};
struct AvNoticeDamage {
  uint32_t points;  // the damage as a positive number
  uint32_t style;
};
struct AvNoticeLevel {
  uint32_t agent;
  uint32_t level;
};
struct AvNoticeProfessions {
  uint32_t agent;
  uint32_t primary;
  uint32_t secondary;
};
struct AvNoticeHiddenDamage {
  uint32_t color;
  uint32_t value;
};
struct AvNoticeSkill {
  uint32_t agent;
  uint32_t skill;
};
struct AvNoticeSkillTime {
  uint32_t agent;
  uint32_t skill;
  float t1;
  float t2;
};
struct AvNoticeShake {
  float strength;
  float seconds;
  uint32_t agent;
};

// The overlay (name plate) records a view fills (GetOverlayInfo).
struct AvOverlayPlate {
  const wchar* text;  // coded name; null: no plate
  uint32_t emphasis;
  uint32_t color;
  uint32_t proximityColor;  // the colour while only the proximity rule shows it
  uint32_t extra;
};
struct AvOverlayLine {
  const wchar* text;
  uint32_t unused1;
  uint32_t color;
  uint32_t unused3;
  uint32_t extra;
};

// Style codes of an overlay.
enum : int32_t {
  AV_OVERLAY_STYLE_HIGHLIGHTED = -4,
  AV_OVERLAY_STYLE_TARGETED = -5,
  AV_OVERLAY_STYLE_PLAIN = -6,
};

struct AvNoticeOverlay {
  uint32_t agent;
  uint32_t prominent;
  uint32_t prominent2;  // the same value
  const wchar* text;
  int32_t style;
  uint32_t color;
  uint32_t extra;
  uint32_t highlighted;  // 256 when highlighted, else 0
  const wchar* secondText;
  uint32_t secondColor;
  uint32_t secondExtra;
};

// The floaters. Text: {agent, a1 (param), text, colour, a4 (kind), a5 (extra)}.
// Number: {agent, flag, null, 0, 0, 0, 0, 0, source, value}. Skill: {agent,
// flag, skill name, 0, 7, 0, skill id, 1 or 2 (style), source, value}. Message:
// {agent, a4, text, colour, a3, 0, 0, 0, 0, 0}.
struct AvNoticeFloat {
  uint32_t agent;
  uint32_t param;
  const wchar* text;
  uint32_t color;
  uint32_t kind;
  uint32_t extra;
  uint32_t skill;
  uint32_t style;
  uint32_t source;
  uint32_t value;
};

struct AvNoticeTargets {
  uint32_t target;
  uint32_t targetChanged;
  uint32_t autoTarget;
  uint32_t autoChanged;
  uint32_t manualTarget;
  uint32_t manualChanged;
};

struct AvNoticeFocusMarker {
  uint32_t marker;
  float x, y;
  uint32_t plane;
  uint32_t word;
};

// The gadget client's interaction notices (the character client sends the
// same notices with source 1 for characters). The texts are valid only during
// the broadcast.
enum : uint32_t {
  // AvNoticeInteractValue.
  AV_NOTICE_INTERACT_VALUE = 0x100000A1,
  // AvNoticeInteract: a gadget's text (0x108).
  AV_NOTICE_INTERACT_TEXT = 0x100000A2,
  // AvNoticeInteract: the gathered interaction text, or none (0x10b).
  AV_NOTICE_INTERACT_END = 0x100000A4,
};
constexpr uint32_t AV_INTERACT_SOURCE_GADGET = 0;
struct AvNoticeInteract {
  uint32_t source;  // 0 gadget, 1 character
  uint32_t agent;
  const wchar* text;  // null: none
};
struct AvNoticeInteractValue {
  uint32_t value;  // the u8 value
  const wchar* text;
  uint32_t value2;  // the u32 value
  uint32_t value3;  // the u16 value
};
