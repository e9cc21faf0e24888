/*
 * Checks the class look-ups, the id lists and the file manifests of the composite API against five
 * small entries built in memory. The first case writes them out as a data file so that
 * CompositeInitialize has something to load; the look-up and manifest cases hand the same entries
 * to Parse. Manifest results are compared in order, together with the messages logged for ids that
 * are unknown or not items.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/array.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpstest_fixture.h"
#include "testing/logcapture.h"

namespace {

using CpsApiTest = CpsArchiveTest;

std::vector<uint32_t> Files(const TArray<uint32_t>& files) {
  return std::vector<uint32_t>(files.begin(), files.end());
}

// Entry 1: a face (class 11) with geometry and a blit-1 texture; 2: an item of
// class 15 for profession 4 with a texture, a mask and a model; 3: a DEV item;
// 4: an item whose only file carries the reserved bit. Entry 0 has files that
// must never be listed.
CpsTestData Sample() {
  CpsTestData data;
  // Looked up below as type 15, race 0, profession 4, so the fields here run race, profession,
  // type, ids.
  data.lists = {{0, 4, 15, {2}}};
  data.entries.resize(5);
  data.entries[0].file[0] = 0x500;
  data.entries[1].header = CpsTestHeader(11);
  data.entries[1].file[0] = 0x100;
  data.entries[1].file[1] = 0x110;
  data.entries[2].header = CpsTestHeader(15, 4);
  data.entries[2].file[3] = 0x200;
  data.entries[2].file[9] = 0x210;
  data.entries[2].file[10] = 0x220;
  data.entries[3].header = CpsTestHeader(19, 0, COMPOSITE_HEADER_DEV);
  data.entries[3].file[1] = 0x300;
  data.entries[4].header = CpsTestHeader(14);
  data.entries[4].file[5] = 0x80000400;
  return data;
}

TEST_F(CpsApiTest, InitializeLoadsTheDataFileOrAnswersFalse) {
  // No data file has been written at this point, so the load has to fail first.
  EXPECT_FALSE(CompositeInitialize());
  CpsTestWriteFile(CpsTestBuild(Sample()));
  EXPECT_TRUE(CompositeInitialize());
  EXPECT_EQ(CompositeGetClass(2), 15u);
  unsigned count = 0;
  const uint16_t* ids = CompositeGetList(15, 0, 4, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ids[0], 2);
  CompositeShutdown();
}

TEST_F(CpsApiTest, ClassQueriesTreatUnknownIdsAsNoComposite) {
  Parse(Sample());
  struct Case {
    uint32_t id;
    uint32_t compositeClass;
    bool item;
  } cases[] = {{0, 20, false}, {1, 11, false}, {2, 15, true}, {3, 19, true},
               {5, 20, false}, {0xFFFFFFFF, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CompositeGetClass(c.id), c.compositeClass);
    EXPECT_EQ(CompositeIsItem(c.id), c.item);
  }
  EXPECT_TRUE(CompositeIsItemFor(2, 4, 15));
  EXPECT_FALSE(CompositeIsItemFor(2, 3, 15));
  EXPECT_FALSE(CompositeIsItemFor(2, 4, 14));
  // Entry 0 must not match even when profession 0 and class 0 are asked for.
  EXPECT_FALSE(CompositeIsItemFor(0, 0, 0));
  // 20 is the class answered for an unknown id, but asking for class 20 must not turn id 99 into a
  // match.
  EXPECT_FALSE(CompositeIsItemFor(99, 0, 20));
}

TEST_F(CpsApiTest, ManifestListsTheFilesOfTheNamedComposites) {
  Parse(Sample());
  TestLogCapture log;
  TArray<uint32_t> files;
  // The result has to follow this order of ids and, within one entry, the order of its file slots.
  const uint32_t ids[] = {2, 1, 3, 0, 77, 4};
  CompositeGetManifestFiles(6, ids, &files);
  // The face is listed although it is no item; DEV, unknown and reserved ids are not.
  EXPECT_EQ(Files(files), (std::vector<uint32_t>{0x200, 0x210, 0x220, 0x100, 0x110}));
  EXPECT_EQ(log.Severity(u"Non-item composite 1 requested for manifest"), 1);
  EXPECT_FALSE(log.Contains(u"Non-item composite 2 "));
  EXPECT_EQ(log.Severity(u"Unknown composite 77 requested for manifest"), 1);
  EXPECT_EQ(log.Severity(u"Unknown composite 0 requested for manifest"), 1);
  // A null array is valid with a count of 0, and the five files already collected must stay.
  CompositeGetManifestFiles(0, nullptr, &files);
  EXPECT_EQ(files.Count(), 5u);
}

TEST_F(CpsApiTest, AllManifestListsHalfSizeCopiesOfTexturesAndNeverEntryZero) {
  Parse(Sample());
  TArray<uint32_t> files;
  CompositeGetAllManifestFiles(&files);
  // Textures are listed as file id + 1, so 0x110 gives 0x111, while the geometry 0x100 and the
  // model 0x220 keep their ids.
  EXPECT_EQ(Files(files), (std::vector<uint32_t>{0x100, 0x111, 0x201, 0x211, 0x220}));
}

TEST_F(CpsApiTest, ManifestMisuseAsserts) {
  TArray<uint32_t> files;
  EXPECT_ASSERTS(CompositeGetManifestFiles(1, nullptr, &files), "!count || ids");
  const uint32_t id = 1;
  EXPECT_ASSERTS(CompositeGetManifestFiles(1, &id, nullptr), "files");
}

}  // namespace
