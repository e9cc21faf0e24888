// The frame procedures of the game view's floating windows (the rows of its
// floating window table), by their owners. Each window's own issue replaces
// its least form (*_least.cpp in krz_ui_game_windows_least).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

#define GM_WINDOW_PROC(name) uintptr_t name(const FrameMsgHeader* hdr, void* param, void* reply)

// The hero and pet commanders (gmagentcommander.h, gmpetcommander.h).
GM_WINDOW_PROC(GmAgentCommanderProc);
GM_WINDOW_PROC(GmPetCommanderProc);

// The game's own windows (gmwindowprocs_least.cpp).
GM_WINDOW_PROC(GmAnnouncementFrameProc);
GM_WINDOW_PROC(GmDeckBuilderProc);
GM_WINDOW_PROC(GmDyeFrameProc);
GM_WINDOW_PROC(GmFriendsFrameProc);
GM_WINDOW_PROC(GmHairFrameProc);
GM_WINDOW_PROC(GmMercenaryRosterProc);
GM_WINDOW_PROC(GmNpcInteractProc);
GM_WINDOW_PROC(GmSelectMissionProc);
GM_WINDOW_PROC(GmSkCaptureProc);
GM_WINDOW_PROC(GmSkPlaceProc);
GM_WINDOW_PROC(GmSkTomeProc);
GM_WINDOW_PROC(GmTradeFrameProc);
GM_WINDOW_PROC(GmVoteProc);

// The help guide (gmhelpguide.cpp).
GM_WINDOW_PROC(GmHelpGuideProc);

// The map and party windows (map/mapwindow_least.cpp, party/partywindows_least.cpp).
GM_WINDOW_PROC(MapWindow);
GM_WINDOW_PROC(PartyBattle);
GM_WINDOW_PROC(PartyMinions);
GM_WINDOW_PROC(PartySearch);
// The party window (child 89) and the observed party windows (child 134).
GM_WINDOW_PROC(Party);

// The inventory, trade-goods and template windows (inventory/invwindows_least.cpp).
GM_WINDOW_PROC(Inventory);
GM_WINDOW_PROC(InvAccount);
GM_WINDOW_PROC(InvAggregate);
GM_WINDOW_PROC(InvAuxiliary);
GM_WINDOW_PROC(InvEquipSet);
GM_WINDOW_PROC(InvUpgrade);
GM_WINDOW_PROC(Salvage);
GM_WINDOW_PROC(Vendor);
GM_WINDOW_PROC(TempltCodeProc);
GM_WINDOW_PROC(TempltLoadProc);
GM_WINDOW_PROC(TempltManage);
GM_WINDOW_PROC(TempltSaveProc);

// The character, competition and observer windows (gmcharwindows_least.cpp,
// autotourn/, guild/, observe/).
GM_WINDOW_PROC(Attributes);
GM_WINDOW_PROC(AutoTourn);
GM_WINDOW_PROC(FeatBoard);
GM_WINDOW_PROC(Guild);
GM_WINDOW_PROC(ObserveSelect);
GM_WINDOW_PROC(PvpItemCreate);
GM_WINDOW_PROC(ScoreChart);

// The quest log (quest/questlog_least.cpp).
GM_WINDOW_PROC(QuestFrameProc);

#undef GM_WINDOW_PROC
