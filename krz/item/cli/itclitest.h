// The item client's test fixture: a module-client session with the item
// notices recorded, the neighbours' fakes, and builders of the item messages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcode.h"
#include "testing/modcli/modclitest.h"

inline uintptr_t ItemW(const char16_t* text) { return reinterpret_cast<uintptr_t>(text); }
// A coded base name (text 37000), as the server sends one (first made on a
// session's thread: the fixture's set-up does).
inline const char16_t* ItemBaseName() {
  static const std::u16string name = TextEncode(37000);
  return name.c_str();
}
inline uintptr_t ItemF(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}


class ItemCliTest : public testing::Test {
 protected:
  static constexpr uint32_t kPlayer = 1;
  static constexpr uint32_t kEquipBag = 100, kBasicBag = 101;

  void SetUp() override {
    ModCliItemFakeCalls();
    ModCliItemFake().manifests.clear();
    ModCliItemFake().books.clear();
    ModCliItemFake().downloadBusy = false;
    s = std::make_unique<ModCliSession>();
    ModCliListenItem(*s);
    s->Run([] {
      ModCliItemFakeDownloads();
      ItemBaseName();  // encoded once with the text service's context
    });
    s->Logs();
  }
  void TearDown() override {
    s->Run([] { ItemCliReset(); });
    s.reset();
    ModCliItemFakeCalls();
  }
  void Expect(const std::vector<ModCliStep>& steps) {
    for (const std::string& fault : s->RunTable(steps)) ADD_FAILURE() << fault;
  }
  // A receive step of built arguments.
  static ModCliStep Msg(std::vector<uintptr_t> args, std::vector<std::string> notices) {
    ModCliStep step = ModCliRecv({}, {}, std::move(notices));
    step.args = std::move(args);
    return step;
  }
  // Set-up messages whose notices do not matter.
  void Do(const std::vector<std::vector<uintptr_t>>& messages) {
    for (const auto& args : messages) s->Recv(args);
    s->Notices();
  }
  // Steps that each must give no notice.
  void Quiet(const std::vector<std::vector<uintptr_t>>& messages) {
    for (const auto& args : messages) {
      s->Recv(args);
      std::vector<std::string> notices = s->Notices();
      EXPECT_TRUE(notices.empty()) << std::hex << args[0] << ": " << notices.front();
    }
  }
  static std::vector<uintptr_t> General(uint32_t item, uint32_t file, uint32_t type,
                                        uint32_t flags = 0, uint32_t msg = 0x15d) {
    return {msg, item, file, type, 0, 0, 0, 0, flags, 0};
  }
  // 0x160 (or 0x161) with a base name and modifier words.
  static std::vector<uintptr_t> GeneralDetail(uint32_t item, uint32_t file, uint32_t type,
                                              const std::vector<uint32_t>& words,
                                              uint32_t msg = 0x160, uint32_t flags = 0) {
    std::vector<uintptr_t> args = {msg, item, file, type, 0, 0, 0, 0, flags, 0, 0, 1,
                                   ItemW(ItemBaseName()), words.size()};
    for (uint32_t word : words) args.push_back(word);
    return args;
  }
  // The player's inventory with an equipment bag of 9 slots and a basic bag of
  // 10 slots in bag slot 0.
  void MakePlayer() {
    Quiet({{0x143, kPlayer, 0}, {0x13e, kPlayer, 2, 0, kEquipBag, 9, 0}});
    s->Recv({0x13e, kPlayer, 1, 0, kBasicBag, 10, 0});
    s->Notices();
  }
  // Runs fn on the session's thread with the item client's context.
  template <class F>
  void On(F fn) {
    s->Run([&] { fn(ItemCliGetContext()); });
  }
  ItemClient::CItem* Item(uint32_t id) {
    ItemClient::CItem* item = nullptr;
    s->Run([&] { item = ItemCliFindItem(id); });
    return item;
  }
  ItemClient::CBag* Bag(uint32_t id) {
    ItemClient::CBag* bag = nullptr;
    s->Run([&] { bag = ItemCliFindBag(id); });
    return bag;
  }
  // Every record of the item client as text (refusals must leave it as it was).
  std::string Dump() {
    std::string text;
    auto id = [](const void* record, uint32_t value) {
      return record ? std::to_string(value) : std::string("-");
    };
    On([&](ItemCliContext* context) {
      for (ItemClient::CItem* item = context->itemTable.Head(); item;
           item = context->itemTable.Next(item)) {
        text += "item " + std::to_string(item->id) + " flags " +
                std::to_string(item->internalFlags) + " bag " +
                id(item->parentBag, item->parentBag ? item->parentBag->bagId : 0) + " slot " +
                std::to_string(item->slot) + " own " +
                id(item->ownBag, item->ownBag ? item->ownBag->bagId : 0) + " sets " +
                std::to_string(item->setMask) + " q " + std::to_string(item->quantity) + "\n";
      }
      for (ItemClient::CBag* bag : context->bagArray) {
        if (!bag) continue;
        text += "bag " + std::to_string(bag->bagId) + " type " + std::to_string(bag->type) +
                " slot " + std::to_string(bag->bagSlot) + " inv " +
                id(bag->inventory, bag->inventory ? bag->inventory->agent : 0) + " items";
        for (ItemClient::CItem* item : bag->slots) text += " " + id(item, item ? item->id : 0);
        text += "\n";
      }
      for (ItemClient::CInventory* inv = context->inventoryTable.Head(); inv;
           inv = context->inventoryTable.Next(inv)) {
        text += "inv " + std::to_string(inv->agent) + " bags";
        for (ItemClient::CBag* bag : inv->bag) text += " " + id(bag, bag ? bag->bagId : 0);
        text += " equip " + id(inv->bagEquip, inv->bagEquip ? inv->bagEquip->bagId : 0) +
                " held " + id(inv->heldItem, inv->heldItem ? inv->heldItem->id : 0) + " set " +
                std::to_string(inv->currentSet) + " coins " + std::to_string(inv->coins) +
                " loadout " + (inv->equipLoadout ? std::to_string(inv->equipLoadout->ready) : "-") + "\n";
      }
      text += "timers " + std::to_string(context->timers.Count()) + "\n";
    });
    return text;
  }
  std::unique_ptr<ModCliSession> s;
};
