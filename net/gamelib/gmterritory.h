// Territories and their district languages.
//
// Territories are numbered 0..GAME_TERRITORIES-1; territories 0-4 share one
// region, 5 and 6 are each a region of their own. A player may only join the
// districts of his own region, and international districts unless his region
// stands alone.
#pragma once

constexpr unsigned GAME_TERRITORIES = 7;
constexpr int GAME_DISTRICT_INTERNATIONAL = -2;

// Whether a player of territory home may join a district of territory district
// (or GAME_DISTRICT_INTERNATIONAL).
bool GameTerritoryIsCompatible(unsigned home, int district);

// The language when the territory offers it, else the default language 0.
unsigned GameTerritoryCheckLanguage(unsigned territory, unsigned language);

// The district languages a territory offers (never empty; the first is 0).
const unsigned* GameTerritoryGetLanguages(unsigned territory, unsigned* outCount);
