/*
 * Exercises the composite base by equipping faked items and checking which slot operations run,
 * what data the slots hold and which link models appear. Setting an item calls the virtual slot
 * operations at once and puts the composite on the dirty list, while link models are built only by
 * CompositeUpdate, so tests call it before looking at a new model. A tracing subclass records the
 * operations and exposes the protected link state. The remaining tests cover costumes, link
 * scaling, unusable files, handle lifetime and asserts. Composite counts are global, so handles
 * must be released between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdltex.h"
#include "krz/composite/cpstest_model.h"
#include "testing/logcapture.h"

namespace {

// File ids the tests write models under. The three ids after MAIN_SCALED are used too, by the
// scale test, so a new constant must not take 0x631 to 0x633.
constexpr uint32_t MAIN = 0x600, MAIN_SHORT = 0x610, MAIN_MID = 0x620, MAIN_SCALED = 0x630;
constexpr uint32_t SWORD = 0x700, SHIELD = 0x710;

// A composite whose profession the test chooses, recording the slot
// operations the base calls, and showing its links.
class TraceComposite : public CIComposite {
 public:
  // The base takes over the model's reference, so the caller must not close the handle afterwards.
  TraceComposite(HModel model, unsigned profession) : CIComposite(model), m_profession(profession) {}
  // The name is recorded before the base runs, so operations that the base calls in turn come
  // later in the trace, and the real link work still happens.
  void OnItemSet(unsigned slot) override {
    trace.push_back("set" + std::to_string(slot));
    CIComposite::OnItemSet(slot);
  }
  void OnItemRefresh(unsigned slot) override {
    trace.push_back("refresh" + std::to_string(slot));
    CIComposite::OnItemRefresh(slot);
  }
  void RemoveItem(unsigned slot) override {
    trace.push_back("remove" + std::to_string(slot));
    CIComposite::RemoveItem(slot);
  }
  // With 11 the base ignores costumes; a profession from 1 to 10 lets a costume dress the other
  // slots.
  unsigned GetProfession() override { return m_profession; }
  uint8_t LinkSlot(unsigned link) const { return m_linkSlot[link]; }
  HModel LinkModel(unsigned link) const { return m_linkModels[link]; }
  uint32_t LinkInvalid() const { return m_linkInvalid; }

  std::vector<std::string> trace;

 private:
  unsigned m_profession;
};

// The two item models get different geometry flags, 0x20 and 0x40, so a slot's class flags tell
// which of them its link shows.
class CpsBaseTest : public CpsModelTest {
 protected:
  void SetUp() override {
    CpsModelTest::SetUp();
    WriteModel(MAIN, MainSkeleton(72), Geometry());
    WriteModel(SWORD, Skeleton(), LinkGeometry(0x20));
    WriteModel(SHIELD, Skeleton(), LinkGeometry(0x40));
  }
  // A traced composite on a new model of the file.
  TraceComposite* Make(HComposite* handle, unsigned profession = 11, uint32_t file = MAIN) {
    static const float origin[3] = {0, 0, 0};
    // No close follows, because the composite built next owns this reference. The raw pointer
    // returned from here is good only while some handle keeps the composite alive.
    HModel model = ModelCreate(IdPath(file).c_str(), origin, 0, nullptr);
    auto* composite = new TraceComposite(model, profession);
    *handle = Keep(CompositeCreateHandle(composite, "HComposite"));
    return composite;
  }
  static std::vector<std::string> Take(TraceComposite* c) {
    std::vector<std::string> t;
    // Swapping with an empty vector clears the trace, so each check sees only the operations since
    // the previous Take.
    t.swap(c->trace);
    return t;
  }
};

using Trace = std::vector<std::string>;

TEST_F(CpsBaseTest, EquippingTheSameItemAndColourTwiceDoesNothingTheSecondTime) {
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  AddItem(100, SWORD, 5);
  // Type 5 goes to link 0. The call attaches the link and marks the composite dirty, but the model
  // is missing until the update.
  CompositeSetSlotItem(handle, 3, 100, 0);
  EXPECT_EQ(Take(c), Trace{"set3"});
  EXPECT_EQ(CompositeDirtyCountForTest(), 1u);
  CompositeUpdate();
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  ASSERT_NE(c->LinkModel(0), nullptr);
  HModel link = c->LinkModel(0);
  // Item and colour both match what the slot holds, so no operation runs, nothing becomes dirty
  // and link 0 keeps the very same handle.
  CompositeSetSlotItem(handle, 3, 100, 0);
  EXPECT_EQ(Take(c), Trace{});
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  EXPECT_EQ(c->LinkModel(0), link);
  EXPECT_EQ(CompositeGetSlotItemId(handle, 3), 100u);
  EXPECT_EQ(CompositeGetItemClassFlags(handle, 3), 0x20u);
  EXPECT_EQ(CompositeGetItemClassFlags(handle, 4), 0u);
}

TEST_F(CpsBaseTest, AColourChangeRefreshesWithoutRemoval) {
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  AddItem(100, SWORD, 5);
  CompositeSetSlotItem(handle, 3, 100, 0);
  CompositeUpdate();
  Take(c);
  // The item stays and only the colour differs, so the slot is refreshed in place. The override
  // also sets the dye flag in the slot's copy of the data.
  CompositeSetSlotItem(handle, 3, 100, 0x1234);
  EXPECT_EQ(Take(c), Trace{"refresh3"});
  EXPECT_EQ(c->GetSlotItemData(3).color, 0x1234);
  EXPECT_TRUE(c->GetSlotItemData(3).flags & COMPOSITE_ITEM_FLAG_DYE);
  EXPECT_EQ(c->LinkSlot(0), 3);
  // Bit 0 stands for link 0: the link still belongs to slot 3, but its model must be rebuilt by
  // the next update.
  EXPECT_EQ(c->LinkInvalid(), 1u);
  CompositeUpdate();
  EXPECT_NE(c->LinkModel(0), nullptr);
  // The item client reports a change of the item's own data.
  CpsFakes().items[100].color = 0x55;
  // The item's own data is copied over the slot's, so 0x55 replaces the earlier override 0x1234.
  CompositeItemDataChanged(100);
  EXPECT_EQ(Take(c), Trace{"refresh3"});
  EXPECT_EQ(c->GetSlotItemData(3).color, 0x55);
  // No slot holds item 101, so nothing is refreshed.
  CompositeItemDataChanged(101);
  EXPECT_EQ(Take(c), Trace{});
  // Unequipping removes the link.
  CompositeSetSlotItem(handle, 3, 0, 0);
  EXPECT_EQ(Take(c), Trace{"remove3"});
  CompositeUpdate();
  EXPECT_EQ(c->LinkModel(0), nullptr);
  EXPECT_EQ(CompositeGetSlotLinkModel(handle, 3), nullptr);
}

TEST_F(CpsBaseTest, ItemTypesChooseTheirLinksAndTypeThirtyTwoTakesTwo) {
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  // Type 32 fills links 0 and 1 from one slot, type 24 takes link 3 and type 16 link 2, so these
  // items occupy all four links without a clash.
  AddItem(100, SWORD, 32);
  AddItem(101, SHIELD, 24);
  AddItem(102, SWORD, 16);
  AddItem(103, SWORD, 44);  // no link
  CompositeSetSlotItem(handle, 0, 100, 0);
  CompositeSetSlotItem(handle, 1, 101, 0);
  CompositeSetSlotItem(handle, 2, 102, 0);
  CompositeSetSlotItem(handle, 5, 103, 0);
  CompositeUpdate();
  EXPECT_EQ(c->LinkSlot(0), 0);
  EXPECT_EQ(c->LinkSlot(1), 0);
  EXPECT_EQ(c->LinkSlot(2), 2);
  EXPECT_EQ(c->LinkSlot(3), 1);
  for (unsigned link = 0; link < 4; ++link) EXPECT_NE(c->LinkModel(link), nullptr) << link;
  // Link 0 is the one a two-link slot answers with.
  HModel model = CompositeGetSlotLinkModel(handle, 0);
  // The getter returns a new handle, so the objects behind the handles are compared, and the new
  // handle has to be closed.
  EXPECT_EQ(HandleGetObject(model, MODEL_HANDLE_KEY), HandleGetObject(c->LinkModel(0), MODEL_HANDLE_KEY));
  HandleClose(model);
  EXPECT_EQ(CompositeGetSlotLinkModel(handle, 5), nullptr);
  EXPECT_EQ(CompositeGetItemClassFlags(handle, 1), 0x40u);
  const struct {
    uint8_t type;
    int link;
  } table[] = {{1, 1}, {2, 1}, {6, 1}, {22, 1}, {26, 1}, {27, 1}, {28, 1}, {36, 1}, {42, 1},
               {5, 0}, {12, 0}, {15, 0}, {35, 0}, {16, 2}, {24, 3}, {32, -1}, {0, -2},
               {3, -2}, {45, -2}, {255, -2}};
  for (const auto& row : table) EXPECT_EQ(CompositeGetTypeLink(row.type), row.link) << int(row.type);
}

TEST_F(CpsBaseTest, LinkModelsAreScaledToTheMainModel) {
  WriteModel(MAIN_SHORT, MainSkeleton(40), Geometry());
  WriteModel(MAIN_MID, MainSkeleton(60), Geometry());
  WriteModel(MAIN_SCALED, MainSkeleton(40, 1.5f), Geometry());
  // Downloaded skeletons whose scales the model would refuse: unscaled links.
  WriteModel(MAIN_SCALED + 1, MainSkeleton(72, -2.0f), Geometry());
  WriteModel(MAIN_SCALED + 2, MainSkeleton(72, std::nanf("")), Geometry());
  // Here the height is not a number while the scale is valid; the link must still come out
  // unscaled.
  WriteModel(MAIN_SCALED + 3, MainSkeleton(std::nanf(""), 1.0f), Geometry());
  AddItem(100, SWORD, 5);
  const struct {
    uint32_t file;
    float scale;
  } cases[] = {{MAIN_SHORT, 0.8f},      {MAIN_MID, 1.0f},        {MAIN, 1.0f},
               {MAIN_SCALED, 1.5f},     {MAIN_SCALED + 1, 1.0f}, {MAIN_SCALED + 2, 1.0f},
               {MAIN_SCALED + 3, 1.0f}};
  // The result is not the plain ratio to 72: a height of 40 gives 0.8 rather than 0.56, and 60
  // gives 1.0 rather than 0.83. A main skeleton with its own scale of 1.5 passes that on instead.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.file);
    HComposite handle = nullptr;
    TraceComposite* c = Make(&handle, 11, row.file);
    CompositeSetSlotItem(handle, 3, 100, 0);
    CompositeUpdate();
    ASSERT_NE(c->LinkModel(0), nullptr);
    EXPECT_FLOAT_EQ(ModelGetScale(c->LinkModel(0)), row.scale);
  }
  // A main model scaled up to 100 units: 100 / 72, at most 1.2.
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle, 11, MAIN_MID);
  ModelSetScale(c->Model(), 100.0f / 60);
  CompositeSetSlotItem(handle, 3, 100, 0);
  CompositeUpdate();
  EXPECT_FLOAT_EQ(ModelGetScale(c->LinkModel(0)), 1.2f);
}

TEST_F(CpsBaseTest, ItemsThatNameNoModelGiveNoLinkModel) {
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  TestLogCapture log;
  // Without the top bit this would be 0x700, the sword's existing file, so the bit alone is what
  // rules it out.
  AddItem(100, 0x80000700, 5);  // the reserved bit
  AddItem(101, 0, 24);          // no file
  AddItem(102, 0x7777, 16);     // not in the archive
  CompositeSetSlotItem(handle, 0, 100, 0);
  CompositeSetSlotItem(handle, 1, 101, 0);
  CompositeSetSlotItem(handle, 2, 102, 0);
  // An item the item client does not know counts as none.
  CompositeSetSlotItem(handle, 6, 999, 0);
  EXPECT_EQ(CompositeGetSlotItemId(handle, 6), 0u);
  EXPECT_TRUE(log.Contains(u"Composite slot item 999 is unknown to the item client"));
  CompositeUpdate();
  // A model that cannot be loaded counts as processed; otherwise the composite would stay dirty
  // and be tried again on every update.
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  for (unsigned link = 0; link < 4; ++link) EXPECT_EQ(c->LinkModel(link), nullptr) << link;
  EXPECT_EQ(c->LinkSlot(3), COMPOSITE_LINK_NO_SLOT);  // the item without a file has no link
}

TEST_F(CpsBaseTest, AColouredLinkItemWithoutAnArmourTextureLogs) {
  HComposite handle = nullptr;
  Make(&handle);
  AddItem(100, SWORD, 5, 0x1234);
  TestLogCapture log;
  CompositeSetSlotItem(handle, 3, 100, 0);
  CompositeUpdate();
  // The message shows the file id in hexadecimal, 700 for 0x700.
  EXPECT_EQ(log.Severity(u"Linked item specifies a custom color but uses a model file 700that does "
                         u"not define an armor texture."),
            2);
}

TEST_F(CpsBaseTest, AnArmourTextureThatCannotChangeKeepsItsColour) {
  // The link model's armour slot draws a cube texture (the file decides).
  MdlTestLitModelOptions options;
  options.bones = 1;
  MdlTestExpandedGeometry g = MdlTestLitSkinnedGeometry(options);
  g.materials.textureTransform = 1;
  g.materials.layeredBytes[MDL_LAYERED_MATERIAL_BYTES + 8] |= 0x80;  // the layer's path: a cube
  g.materials.layeredBytes.push_back(0x2);                            // blit slot 1
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x950, texture);
  MdlChunkLayout layout;
  WriteStream(0x720, MDL_STREAM_EXPANDED,
              Image(MdlTestBuildGeometry(g, &layout), Build(MdlTestLitSkinnedSkeleton(options)),
                    {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
  WriteStream(0x720, 0, MdlBytes(16, 0));
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  AddItem(100, 0x720, 5, 0x1234);
  TestLogCapture log;
  CompositeSetSlotItem(handle, 3, 100, 0);
  CompositeUpdate();
  // The model is still built and keeps its texture in blit slot 1; only the colour change is
  // skipped, with a log entry.
  ASSERT_NE(c->LinkModel(0), nullptr);
  HGrTexture armor = nullptr;
  ModelGetTexture(c->LinkModel(0), 1, &armor, nullptr);
  ASSERT_NE(armor, nullptr);
  HandleClose(armor);
  EXPECT_TRUE(log.Contains(u"Composite model file 720: its blit texture cannot be changed"));
}

TEST_F(CpsBaseTest, OneUpdateEmptiesTheDirtyList) {
  AddItem(100, SWORD, 5);
  AddItem(101, SHIELD, 32);
  HComposite a = nullptr, b = nullptr;
  Make(&a);
  Make(&b);
  CompositeSetSlotItem(a, 3, 100, 0);
  CompositeSetSlotItem(b, 0, 101, 0);
  // The second item for the first composite does not list it twice: three calls leave two dirty
  // entries.
  CompositeSetSlotItem(a, 1, 101, 0);
  EXPECT_EQ(CompositeDirtyCountForTest(), 2u);
  CompositeUpdate();
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  CompositeUpdate();
}

TEST_F(CpsBaseTest, CostumeBodyInAndOutReevaluatesTheSlotsItDresses) {
  const uint32_t body = 0x8F0;
  const unsigned profession = 3;
  // Both values of the setting are run, since it decides whether a costume body going in or out
  // also re-evaluates the head, slot 4.
  for (uint32_t fix : {1u, 0u}) {
    SCOPED_TRACE(fix);
    CpsTestSetCostumeBody(body);
    CpsFakes().config["CostumeRefreshFix"] = fix;
    HComposite handle = nullptr;
    TraceComposite* c = Make(&handle, profession);
    for (unsigned slot : {2u, 3u, 4u, 5u, 6u}) {
      // Type 0 has no link, so only slot data matters here. Colour 0x10 and material 1 differ from
      // the costume's 0x77 and 9, which shows where each copied value came from.
      AddItem(100 + slot, 0x800 + slot, 0, 0x10, 1);
      CompositeSetSlotItem(handle, slot, 100 + slot, 0);
    }
    Take(c);
    // The head item's colour changes meanwhile: a re-evaluation refreshes it.
    CpsFakes().items[104].color = 0x11;
    AddItem(107, body, 0, 0x77, 9);
    CompositeSetSlotItem(handle, 7, 107, 0);
    // The body's own slot is set first, then the dressed slots 5, 3, 6 and 2 are each removed and
    // set because their file changes. The head keeps its item, so its new colour needs only a
    // refresh.
    Trace in = {"set7", "remove5", "set5", "remove3", "set3", "remove6", "set6", "remove2", "set2"};
    if (fix) in.push_back("refresh4");
    EXPECT_EQ(Take(c), in);
    EXPECT_EQ(c->GetCostumeId(5), 0x903u);  // part 0 of profession 3
    EXPECT_EQ(c->GetSlotItemData(5).fileId, c->GetCostumeId(5));
    EXPECT_EQ(c->GetSlotItemData(5).material, 9);
    EXPECT_EQ(c->GetSlotItemData(5).color, 0x77);
    // Slot 2, the last one dressed, gets 0x933, which is 0x30 above the 0x903 of slot 5.
    EXPECT_EQ(c->GetSlotItemData(2).fileId, 0x933u);
    // The whole mask is compared, since a plain truth test would pass with just one of its bits
    // set.
    EXPECT_EQ(c->GetSlotItemData(7).flags & COMPOSITE_COSTUME_FLAGS, COMPOSITE_COSTUME_FLAGS);
    // The body's data changes: its colour goes to the slots it dresses.
    CpsFakes().items[107].color = 0x78;
    CompositeItemDataChanged(107);
    // The files stay the same this time, so refreshes are enough; the costume's own slot comes
    // last.
    EXPECT_EQ(Take(c), (Trace{"refresh5", "refresh3", "refresh6", "refresh2", "refresh7"}));
    EXPECT_EQ(c->GetSlotItemData(3).color, 0x78);
    // The head's colour is changed again so that taking the costume off has a difference to pick
    // up.
    CpsFakes().items[104].color = 0x12;
    CompositeSetSlotItem(handle, 7, 0, 0);
    Trace out = {"remove7", "remove5", "set5", "remove3", "set3", "remove6", "set6", "remove2", "set2"};
    if (fix) out.push_back("refresh4");
    EXPECT_EQ(Take(c), out);
    EXPECT_EQ(c->GetCostumeId(5), 0u);
    // With the costume gone, the slot's data comes from its own item again: file 0x805 and colour
    // 0x10.
    EXPECT_EQ(c->GetSlotItemData(5).fileId, 0x805u);
    EXPECT_EQ(c->GetSlotItemData(5).color, 0x10);
    CompositeUpdate();
  }
}

TEST_F(CpsBaseTest, WithoutAProfessionCostumesAreIgnored) {
  HComposite handle = nullptr;
  TraceComposite* c = Make(&handle);
  AddItem(105, 0x805, 0);
  // The file is registered as a costume, so the default profession 11 is the only reason slot 5 is
  // left undressed.
  CpsTestSetCostumeBody(0x8F0);
  AddItem(107, 0x8F0, 0);
  CompositeSetSlotItem(handle, 5, 105, 0);
  CompositeSetSlotItem(handle, 7, 107, 0);
  EXPECT_EQ(Take(c), (Trace{"set5", "set7"}));
  EXPECT_EQ(c->GetSlotItemData(5).fileId, 0x805u);
}

TEST_F(CpsBaseTest, HandlesResolveAndTheLastCompositeEmptiesTheCache) {
  HComposite a = nullptr, b = nullptr;
  TraceComposite* c = Make(&a);
  Make(&b);
  HModel model = CompositeGetModel(a);
  EXPECT_EQ(HandleGetObject(model, MODEL_HANDLE_KEY), HandleGetObject(c->Model(), MODEL_HANDLE_KEY));
  HandleClose(model);
  EXPECT_EQ(CompositeCountForTest(), 2u);
  HGrTexture texture = GrTextureCreateFromFile(u"missing", 0x40);
  CompositeCacheAddMonsterSkin(7, texture);
  HandleClose(texture);
  // The controlled player's handle keeps a composite alive.
  CompositeSetControlledPlayer(a);
  // The handle leaves the fixture's list before it is closed by hand, so it is not closed a second
  // time at the end.
  m_handles.erase(m_handles.begin());
  HandleClose(a);
  EXPECT_EQ(CompositeCountForTest(), 2u);
  m_handles.clear();
  HandleClose(b);
  EXPECT_EQ(CompositeCountForTest(), 1u);
  // One composite is still alive, so the cached skin must still be there. The lookup returns a
  // handle of its own, which is closed before the last composite goes.
  HGrTexture skin = CompositeCacheFindMonsterSkin(7);
  EXPECT_NE(skin, nullptr);
  HandleCloseSafe(skin);
  // This drops the last reference: the composite is destroyed, and with none left the skin cache
  // is emptied.
  CompositeSetControlledPlayer(nullptr);
  EXPECT_EQ(CompositeCountForTest(), 0u);
  EXPECT_EQ(CompositeCacheFindMonsterSkin(7), nullptr);
}

TEST_F(CpsBaseTest, MisuseAsserts) {
  HComposite handle = nullptr;
  Make(&handle);
  EXPECT_ASSERTS(CompositeGetModel(nullptr), "ptr");
  // Slots run from 0 to 8, so 9 is the first one out of range.
  EXPECT_ASSERTS(CompositeGetSlotLinkModel(handle, 9), "equipSlot < ITEM_EQUIP_SLOTS");
  EXPECT_ASSERTS(CompositeGetItemClassFlags(handle, 9), "equipSlot < ITEM_EQUIP_SLOTS");
  EXPECT_ASSERTS(CompositeSetSlotItem(handle, 9, 0, 0), "slot < arrsize(m_slotItemId)");
  // Item 0 means unequip when setting a slot, but it names no item whose data could have changed.
  EXPECT_ASSERTS(CompositeItemDataChanged(0), "item");
}

}  // namespace
