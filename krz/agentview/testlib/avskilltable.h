// A skill table of the test's own (tests only): installed over the constant
// data with every effect id "none", records set field by field, removed at
// tear-down.
#pragma once

#include <cstdint>

void AvTestSkillsInstall();
void AvTestSkillsRemove();
// The skill's type, activation time (seconds), flags and weapon streak class.
void AvTestSkillSet(unsigned skill, uint32_t type, float activation, uint32_t flags = 0,
                    uint32_t streak = 0);
