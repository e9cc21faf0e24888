// The person notices (friends and guild members coming online or going
// offline), gathered and shown after a short delay.
#pragma once

#include "base/rtl/types.h"

void GmPersonInit();
void GmPersonShutdown();
void GmPersonClear();
// Advances every notice by the elapsed seconds.
void GmPersonTick(float seconds);

// A friend or guild member came online or went offline: its name joins the
// came-online (went-offline) notice of that character.
void GmPersonFriendOnline(const wchar* friendName, const wchar* characterName);
void GmPersonFriendOffline(const wchar* friendName, const wchar* characterName);
void GmPersonGuildMemberOnline(const wchar* memberName, const wchar* characterName);
void GmPersonGuildMemberOffline(const wchar* memberName, const wchar* characterName);
