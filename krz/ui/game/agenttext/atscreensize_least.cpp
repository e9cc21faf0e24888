// LEAST FORM for the agent texts' tests until the game view frame joins
// krz_ui_game: the screen size of a game view that has not been laid out.
#include "krz/ui/game/gmview.h"

void GmViewGetScreenSize(float* width, float* height) {
  *width = 0;
  *height = 0;
}
