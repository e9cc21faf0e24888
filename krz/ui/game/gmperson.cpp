// The person notices (see gmperson.h).
#include "krz/ui/game/gmperson.h"

#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

// The seconds a notice waits for the other reports about the same character.
constexpr float kSecondsUntilDispatch = 2.0f;

struct PersonNotice {
  uint32_t type;  // GM_PERSON_OFFLINE or GM_PERSON_ONLINE
  float secondsUntilDispatch;
  std::u16string characterName;
  std::u16string friendName;
  std::u16string guildMemberName;
};

// The pending notices, in the order they were made.
struct PersonContext {
  std::vector<PersonNotice> pending;
};

}  // namespace

// The module's context, between GmPersonInit and GmPersonShutdown.
namespace Person {
static PersonContext* s_context = nullptr;
}  // namespace Person

namespace {

PersonContext& Context() {
  ASSERTMSG(Person::s_context, "Person::s_context");
  return *Person::s_context;
}

// The notice of the type about the character (names compared ignoring case),
// made when there is none. The names come from the friend and guild clients,
// which keep what the servers sent: a report without a character name is
// logged once and dropped (null).
PersonNotice* Find(uint32_t type, const wchar* characterName) {
  ASSERTMSG(characterName, "characterName");
  std::vector<PersonNotice>& pending = Context().pending;
  if (!characterName[0]) {
    LOG_MSG_ONCE(2, u"Person: a report without a character name ignored");
    return nullptr;
  }
  for (PersonNotice& notice : pending)
    if (notice.type == type && !StrCmpI(notice.characterName.c_str(), characterName))
      return &notice;
  pending.push_back({type, kSecondsUntilDispatch, characterName, u"", u""});
  return &pending.back();
}

// A notice's time ran out. It shows nothing. The line it would print on the
// chat's system channel (10) is kept here for when one is wanted: the name is
// text 70169 {character, friend, guild member} when the friend name differs
// from the character name (ignoring case) and a guild member name differs from
// the friend name, else 70168 {character, friend} with such a friend name;
// without one, 70170 {character, guild member} when a guild member name
// differs from the character name, else 70167 {character}; the line is text
// 70171 (went offline) or 70172 (came online) with that name.
void Dispatch(const PersonNotice& notice) { (void)notice; }

}  // namespace

void GmPersonInit() {
  ASSERTMSG(!Person::s_context, "!Person::s_context");
  Person::s_context = new PersonContext;
}

void GmPersonShutdown() {
  delete Person::s_context;
  Person::s_context = nullptr;
}

void GmPersonClear() { Context().pending.clear(); }

void GmPersonTick(float seconds) {
  std::vector<PersonNotice>& pending = Context().pending;
  for (size_t i = 0; i < pending.size();) {
    pending[i].secondsUntilDispatch -= seconds;
    if (pending[i].secondsUntilDispatch <= 0) {
      const PersonNotice due = std::move(pending[i]);
      pending.erase(pending.begin() + ptrdiff_t(i));
      Dispatch(due);
    } else {
      ++i;
    }
  }
}

void GmPersonFriendOnline(const wchar* friendName, const wchar* characterName) {
  ASSERTMSG(friendName, "friendName");
  if (PersonNotice* notice = Find(GM_PERSON_ONLINE, characterName)) notice->friendName = friendName;
}
void GmPersonFriendOffline(const wchar* friendName, const wchar* characterName) {
  ASSERTMSG(friendName, "friendName");
  if (PersonNotice* notice = Find(GM_PERSON_OFFLINE, characterName))
    notice->friendName = friendName;
}
void GmPersonGuildMemberOnline(const wchar* memberName, const wchar* characterName) {
  ASSERTMSG(memberName, "guildMemberName");
  if (PersonNotice* notice = Find(GM_PERSON_ONLINE, characterName))
    notice->guildMemberName = memberName;
}
void GmPersonGuildMemberOffline(const wchar* memberName, const wchar* characterName) {
  ASSERTMSG(memberName, "guildMemberName");
  if (PersonNotice* notice = Find(GM_PERSON_OFFLINE, characterName))
    notice->guildMemberName = memberName;
}

unsigned GmPersonGetPendingCount() { return unsigned(Context().pending.size()); }

bool GmPersonGetPending(unsigned index, GmPersonPending* out) {
  const std::vector<PersonNotice>& pending = Context().pending;
  if (index >= pending.size()) return false;
  const PersonNotice& notice = pending[index];
  *out = {notice.type, notice.secondsUntilDispatch, notice.characterName.c_str(),
          notice.friendName.c_str(), notice.guildMemberName.c_str()};
  return true;
}
