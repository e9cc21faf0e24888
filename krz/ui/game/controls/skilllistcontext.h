// The skill list context: per skill-list user (the controlled character and
// the player's heroes) the attributes it knows.
#pragma once

void SkillListContextAddUsers();
void SkillListContextClear();
