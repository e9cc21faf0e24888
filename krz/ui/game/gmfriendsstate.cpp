// The friends window's process-wide expanded mask (see gmfriends.h), alone in
// its object: the game UI context restores it without linking the window.
#include "krz/ui/game/gmfriends.h"

namespace {
uint32_t s_expanded = GM_FRIENDS_EXPANDED_ALL;
}  // namespace

uint32_t GmFriendsGetExpanded() { return s_expanded; }
void GmFriendsSetExpanded(uint32_t mask) { s_expanded = mask & GM_FRIENDS_EXPANDED_ALL; }
void GmFriendsResetState() { s_expanded = GM_FRIENDS_EXPANDED_ALL; }
