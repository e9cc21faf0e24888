// Recording stand-ins of the game clients the creation context talks to (the
// character client's profession message, the item client's colour message
// and queries, the composite lists, the music state), for the creation tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "krz/item/itemcli.h"

struct CrFakes {
  std::vector<std::string> sent;  // "94 a b", "130 slot colour", "music a b"
  std::map<uint32_t, ItemData> items;
  std::map<uint32_t, uint32_t> equipSlot;  // item -> equipment slot (9 none)
  uint32_t inventoryAgent = 0;
  std::map<uint32_t, uint32_t> equipped;  // equipment slot -> item shown
  // Composite lists by kind (faces 10/11, hair styles 12/13): their length.
  std::map<unsigned, unsigned> listCount;
  std::vector<uint16_t> listIds = std::vector<uint16_t>(32, 1);
  // The character models (cr_testfakes_chmodel.cpp): "m<n> appearance <word>",
  // "m<n> dress <chapter> <colour>", "m<n> update", "light apply <count>";
  // the models alive, the character light's references, the action points
  // every model answers (3 floats each) and the models Update appends.
  std::vector<std::string> models;
  int liveModels = 0;
  int modelsMade = 0;
  int lightRefs = 0;
  std::vector<float> lookPoints;
  std::vector<struct HandleRec*> rendered;
  // The composites (cr_testfakes_doll.cpp): each composite id's manifest
  // files, and the per-frame updates.
  std::map<uint32_t, std::vector<uint32_t>> manifests;
  int compositeUpdates = 0;
  // The download requests (cr_testfakes_download.cpp), one file id each.
  std::vector<uint32_t> downloads;
};
CrFakes& CrFake();
// Every list 8 long, no item, nothing sent.
void CrFakesReset();
