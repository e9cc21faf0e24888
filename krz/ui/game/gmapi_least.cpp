// Least form of the game UI API until the game view exists: only the mapping
// tables of the mapped preferences.
#include "krz/ui/game/gmapi.h"

namespace {

// The automated tournament party sort: the values 1 and 0.
constexpr PrefValueMapping kPartySort[] = {{1, 1}, {0, 0}};
constexpr PrefValueMapping kSkillList[] = {{2, 2}, {0, 0}, {1, 1}};
constexpr PrefValueMapping kSkillSort[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7},
                                           {4, 3}, {5, 4}, {6, 5}, {7, 6}};

}  // namespace

void GmApiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count) {
  switch (pref) {
    case 0:
      *table = kPartySort;
      *count = 2;
      return;
    case 16:
    case 18:
      *table = kSkillList;
      *count = 3;
      return;
    case 17:
      *table = kSkillSort;
      *count = 8;
      return;
    default:
      *table = nullptr;
      *count = 0;
      return;
  }
}
