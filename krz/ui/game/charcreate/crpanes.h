// The content of the creation wizard's chapter, profession, name and sex
// panes that tests and the pixel tests read: card art, texts, children.
#pragma once

#include <cstdint>

#include "krz/ui/game/charcreate/crcontext.h"

// The carousel of the chapter, profession and sex panes.
constexpr int32_t CR_PANE_CHILD_CAROUSEL = 0;
// The profession pane's texts: the description and the name line.
constexpr int32_t CR_PROFESSION_CHILD_DESCRIPTION = 1;
constexpr int32_t CR_PROFESSION_CHILD_NAME = 2;
// The name pane's label and name creator.
constexpr int32_t CR_NAME_CHILD_LABEL = 0;
constexpr int32_t CR_NAME_CHILD_CREATOR = 1;

// Card art (content files; placeholders until the content gives them): per
// chapter 1..3 and per profession 1..10.
uint32_t CrChapterCardArt(uint32_t chapter);
uint32_t CrProfessionCardArt(uint32_t profession);
// The description text of a profession 1..10.
uint32_t CrProfessionDescriptionText(uint32_t profession);
// Whether the profession name line shows in a text language.
bool CrProfessionShowsName(uint32_t language);
// The profession pane's class message: the profession of a listed card
// (param: the card index as uintptr_t; -1: the number of cards), 0 past them.
constexpr uint32_t CR_PROFESSION_MSG_LISTED = 70;
