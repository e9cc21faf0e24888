// LEAST FORM, replaced by the person notices' issue: the context exists and
// holds nothing.
#include "krz/ui/game/gmperson.h"

#include "base/rtl/assert.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {
// Static storage starts this as false, so the context counts as absent until GmPersonInit runs. It
// is the only state kept here; no names or notices are stored.
bool s_context;
}  // namespace

void GmPersonInit() {
  // A second init without a shutdown between them stops here, before the flag or the record
  // changes.
  ASSERTMSG(!s_context, "!Person::s_context");
  s_context = true;
  GmWindowsLeastRecord("GmPersonInit");
}
void GmPersonShutdown() {
  // No assertion guards this, so a shutdown without an init, or a repeated one, just leaves the
  // flag false and is still recorded.
  s_context = false;
  GmWindowsLeastRecord("GmPersonShutdown");
}
void GmPersonClear() {
  ASSERTMSG(s_context, "Person::s_context");
  GmWindowsLeastRecord("GmPersonClear");
}
// Checks the context but, unlike the clear, leaves no record; the elapsed time is ignored.
void GmPersonTick(float) { ASSERTMSG(s_context, "Person::s_context"); }

void GmPersonFriendOnline(const wchar* friendName, const wchar* characterName) {
  ASSERTMSG(friendName, "friendName");
  // Only null is refused: an empty character name passes and is recorded like any other.
  ASSERTMSG(characterName, "characterName");
  GmWindowsLeastRecord("GmPersonFriendOnline");
}
void GmPersonFriendOffline(const wchar* friendName, const wchar* characterName) {
  ASSERTMSG(friendName, "friendName");
  ASSERTMSG(characterName, "characterName");
  GmWindowsLeastRecord("GmPersonFriendOffline");
}
void GmPersonGuildMemberOnline(const wchar* memberName, const wchar* characterName) {
  ASSERTMSG(memberName, "guildMemberName");
  ASSERTMSG(characterName, "characterName");
  GmWindowsLeastRecord("GmPersonGuildMemberOnline");
}
void GmPersonGuildMemberOffline(const wchar* memberName, const wchar* characterName) {
  ASSERTMSG(memberName, "guildMemberName");
  ASSERTMSG(characterName, "characterName");
  GmWindowsLeastRecord("GmPersonGuildMemberOffline");
}
