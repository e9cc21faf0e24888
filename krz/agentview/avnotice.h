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
