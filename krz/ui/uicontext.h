// The UI context: the process-wide record of which account is logged in and
// since when. UiCreateDevice creates it and UiShutdown destroys it; both run on
// the interactive event context's thread, which is the only one that uses it.
#pragma once

#include <cstdint>

constexpr unsigned UI_ACCOUNT_KEY_WORDS = 4;

struct UiContext {
  uint32_t accountKey[UI_ACCOUNT_KEY_WORDS];  // all zero until a login completes
  uint32_t playStart;   // minutes (TimeGetMinutes) at creation or the last account change
  uint32_t lastNotice;  // minutes of the last play-time notice
};

// Creates the context (asserts "!s_context") with the district counts and the
// game UI context; Destroy frees all three.
void UiContextCreate();
void UiContextDestroy();
// The context (asserts "s_context").
UiContext* UiContextGet();
bool UiContextExists();
// A different key resets the district counts and the game UI context, stores
// the key and restarts both times; an equal key changes nothing.
void UiContextSetAccount(const uint32_t key[UI_ACCOUNT_KEY_WORDS]);
uint32_t UiContextGetPlayStart();
uint32_t UiContextGetLastNotice();
void UiContextSetLastNotice(uint32_t minutes);
