/*
 * Keeps a single heap record with the current account key and two minute stamps, reached through
 * one static pointer. Creation has to come first, because every accessor but the existence test
 * asserts that pointer. An account change resets the dependent district and game UI state before
 * the new key is stored and the stamps restart.
 */
#include "krz/ui/uicontext.h"

#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/time.h"
#include "krz/ui/game/gmapi.h"
#include "krz/ui/uidistrict.h"

namespace {

UiContext* s_context = nullptr;

// Both stamps get the same value, so a new session starts with no time elapsed since its last
// notice.
void Restart(UiContext* context) {
  context->playStart = TimeGetMinutes();
  context->lastNotice = context->playStart;
}

}  // namespace

void UiContextCreate() {
  ASSERTMSG(!s_context, "!s_context");
  s_context = static_cast<UiContext*>(ALLOCZERO(sizeof(UiContext)));
  Restart(s_context);
  DistrictCountsCreate();
  GmContextCreate();
}

void UiContextDestroy() {
  ASSERTMSG(s_context, "s_context");
  // Tears down in the reverse order of creation, with the record itself freed last.
  GmContextDestroy();
  DistrictCountsDestroy();
  MemFree(s_context);
  s_context = nullptr;
}

UiContext* UiContextGet() {
  ASSERTMSG(s_context, "s_context");
  return s_context;
}

bool UiContextExists() { return s_context != nullptr; }

void UiContextSetAccount(const uint32_t key[UI_ACCOUNT_KEY_WORDS]) {
  UiContext* context = UiContextGet();
  // Setting the same key again returns here, so the play time goes on counting.
  if (!std::memcmp(context->accountKey, key, sizeof(context->accountKey))) return;
  DistrictCountsReset();
  GmContextReset();
  std::memcpy(context->accountKey, key, sizeof(context->accountKey));
  Restart(context);
}

uint32_t UiContextGetPlayStart() { return UiContextGet()->playStart; }
uint32_t UiContextGetLastNotice() { return UiContextGet()->lastNotice; }
void UiContextSetLastNotice(uint32_t minutes) { UiContextGet()->lastNotice = minutes; }
