// The place dialog's forms for the tests (the game's come with its content).
#pragma once

// Registers "GmSkillPlace" and "GmSkillPlace-NotOwned": 460 x 340, the texts
// and card from the top, the slot icons 44 units square in a row with room
// above them for the new skill, the buttons at the bottom corners.
void GmSkPlaceTestRegisterForms();
