/*
 * Decides chat support by one comparison, so numbers other than 7 pass.
 */
#include "krz/chat/chatlang.h"

bool ChatIsLanguageSupported(unsigned language) { return language != 7; }
