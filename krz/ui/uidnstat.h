// The network and download indicator "DnStat" and the clock "StClock".
//
// DnStat shows a 16 x 16 latency icon with a tool tip (frame rate, latency,
// pending map connection, downloaded amount) and a download icon while content
// downloads. The clock is one text line with the local or the server time, as
// value preference 40 says.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Whether background downloading is to be tracked by the indicator (1 at
// start). The root and "Game" frames set it; clearing it while the indicator
// tracks downloads stops the tracking at once.
void UiSetBackgroundDownloadFlag(uint32_t flag);
uint32_t UiGetBackgroundDownloadFlag();

// The download indicator's frame procedure (also declared in uishell.h).
uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The clock's frame procedure, and the outer procedure that answers the
// preference-changed notice before passing everything on to it.
uintptr_t UiClockProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiClockOuterProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The content files and texts of the indicators (the game data's choices).
constexpr uint32_t UI_DNSTAT_FILE_LATENCY_ICONS = 277147;  // 64 x 16: four 16 x 16 icons
constexpr uint32_t UI_DNSTAT_FILE_DOWNLOAD_ICON = 8976;
constexpr uint32_t UI_DNSTAT_TEXT_FRAME_RATE = 47357;   // {1}: frames per second
constexpr uint32_t UI_DNSTAT_TEXT_LATENCY = 47339;      // {1}: latest, {2}: average (ms)
constexpr uint32_t UI_DNSTAT_TEXT_CONNECTING = 47338;   // {7}: the map server's address
constexpr uint32_t UI_DNSTAT_TEXT_KILOBYTES = 47336;    // {1}: kilobytes
constexpr uint32_t UI_DNSTAT_TEXT_MEGABYTES = 47337;    // {1}.{2} megabytes
constexpr uint32_t UI_TEXT_LINE_BREAK = 2;
// The value preference that chooses the clock: 1 local time, 2 server time,
// anything else hides it.
constexpr unsigned UI_PREF_CLOCK = 40;

// The latency icon for a latest and an average latency: 0 good (below
// 250 ms), 1 fair (below 750 ms), 2 poor, 3 none (no latency known).
uint32_t UiDnStatLatencyIcon(uint32_t latency, uint32_t average);

// The tool tip's coded text, built into text: the frame rate, the latency
// (when known), the pending map connection's address (when the target's first
// byte is set) and the downloaded amount (when not 0), joined by two line
// breaks. Sets the latency icon; false when there is no piece.
struct TextBuffer;
bool UiDnStatBuildTip(TextBuffer* text, uint32_t frameRate, uint32_t latency, uint32_t average,
                      const uint8_t* target, uint64_t amount, uint32_t* icon);

// The neighbours the indicators read (a test links a recording table; the
// program links krz_ui_indicator_calls).
struct UiIndicatorCalls {
  void (*downloadPoll)(uint64_t* bytes);
  bool (*downloadIsBusy)();
  void (*downloadTrackBegin)(bool pending, bool loadingScreen);
  void (*downloadTrackEnd)();
  void (*getPing)(uint32_t* last, uint32_t* average);
  void (*getConnectTarget)(uint8_t* target);  // MISSION_TARGET_BYTES bytes
  uint64_t (*getServerTime)();
  unsigned (*getTimeFormatFlags)();
  uint64_t (*getFileTime)();
};
const UiIndicatorCalls& UiIndicatorGetCalls();
