// The performance overlay: one page per engine performance graph, drawn over
// the frame at present and before a read back, with sweeping traces, a scale,
// a legend and toggles the user flips from the keyboard. Private to
// engine/gr/dx9.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace IDx9 {
struct DxContext;
}
struct IDxHooks;

// Command 14: shows (creating the overlay on first use) or hides it.
uint32_t IDxPerfHudShow(IDx9::DxContext* c, const void* record);
// Command 30: the graph's newest values (a page is made on first sight).
uint32_t IDxPerfHudFeed(IDx9::DxContext* c, const void* record);
// Command 28 kind 6.
void IDxPerfHudDropPage(IDx9::DxContext* c, uint32_t graphId);
// At present and before a read back.
void IDxPerfHudDraw(IDx9::DxContext* c);
// WM_CHAR 9 (Tab, with Shift backwards) and WM_SYSCHAR '0'..'9', 'a'..'z'.
void IDxPerfHudChar(IDx9::DxContext* c, uint32_t message, uint32_t character);
void IDxPerfHudDestroy(IDx9::DxContext* c);

// The scale label of a value for a range (max - min): "%0.0f" when the range
// is a multiple of 10 (within 0.01), else "%0.2f"; at most 16 characters.
std::u16string IDxPerfHudLabel(float value, float range);

// Inspection for tests.
struct DxPerfHudInfo {
  bool exists = false, shown = false;
  uint32_t current = 0, pages = 0;
  uint32_t toggleMask = 0, samplePosition = 0, tracePoints = 0;
};
DxPerfHudInfo IDxPerfHudInspect(IDx9::DxContext* c);

void IDxPerfHudInstallHooks(IDxHooks& hooks);
bool IDxPerfHudHooksRegistered();
