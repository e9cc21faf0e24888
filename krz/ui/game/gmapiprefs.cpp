// The value mapping tables of the UI's mapped value preferences, which the
// preference system looks a newly set value up in. Alone in its own object
// library (krz_ui_gmapi_prefs), so that the preference tests and programs that
// link the preferences need not link the game UI.
#include "krz/ui/game/autotourn/atncontext.h"
#include "krz/ui/game/gmapi.h"

namespace {

// The skill list's rarity filter (16) and view mode (18).
constexpr PrefValueMapping kSkillList[] = {{2, 2}, {0, 0}, {1, 1}};
// The skill list's sort method (17).
constexpr PrefValueMapping kSkillSort[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7},
                                           {4, 3}, {5, 4}, {6, 5}, {7, 6}};

}  // namespace

void GmApiGetPrefValues(unsigned pref, const PrefValueMapping** table, unsigned* count) {
  *table = nullptr;
  *count = 0;
  switch (pref) {
    case 0:
      AtnGetPartySortPrefValues(pref, table, count);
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
      return;
  }
}
