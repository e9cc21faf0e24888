/*
 * Builds small animated models and a composite player from lists of (id, seconds) pairs, and reads
 * back what a model is playing. SkeletonWith lays the pairs out on one time line, which the model
 * file, the live model and the player's parts all take over. SetUp empties g_charFakes, so
 * expectations are filled in after it.
 */
#include "krz/ui/char/uichar_testutil.h"

#include <algorithm>

#include "engine/model/mdldata.h"
#include "engine/model/mdltex.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/composite/testlib/cpstestmodels.h"


void UiCharModelFixture::SetUp() {
  MdlBuiltModelFixture::SetUp();
  // The test models' texture never arrives: count textures as ready.
  ModelSetTexturesForcedReady(1);
  g_charFakes = {};
}

void UiCharModelFixture::TearDown() {
  // Users go before what they use: the controlled player is cleared, the models close, then the
  // composite data is freed.
  CompositeSetControlledPlayer(nullptr);
  CloseModels();
  CompositeDataFree();
  MdlBuiltModelFixture::TearDown();
}

MdlTestExpandedSkeleton UiCharModelFixture::SkeletonWith(
    const std::vector<std::pair<uint32_t, float>>& seqs) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences.clear();
  // The skeleton keeps its sequences sorted by id.
  std::vector<std::pair<uint32_t, float>> sorted = seqs;
  // The stable sort keeps entries with equal ids in the caller's order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  int32_t start = 0;
  for (const auto& [id, seconds] : sorted) {
    MdlTestSequence q;
    q.id = id;
    q.start = start;
    // One second is 100000 units, with 1000 left between sequences: 0.5 s first covers 0 to 50000,
    // and the next starts at 51000.
    q.end = start + int32_t(seconds * 100000);
    start = q.end + 1000;
    s.sequences.push_back(q);
  }
  // An empty list still yields one default sequence.
  if (s.sequences.empty()) s.sequences.resize(1);
  return s;
}

MdlBytes UiCharModelFixture::ModelFile(const std::vector<std::pair<uint32_t, float>>& seqs) {
  return Image(Build(Geometry()), Build(SkeletonWith(seqs)));
}

HModel UiCharModelFixture::Make(uint32_t id, const std::vector<std::pair<uint32_t, float>>& seqs) {
  HModel model = Create(id, SkeletonWith(seqs), Geometry());
  SetMaterials(Object(model)->m_geom, 1);
  Rebuild(model);
  return model;
}

uint32_t UiCharModelFixture::PlayingId(HModel model) const {
  const MdlSequence* seq = Object(model)->m_main.sequence;
  // 0 means no sequence, so a sequence with id 0 looks the same.
  return seq ? seq->id : 0;
}

uint32_t UiCharModelFixture::PlayingFlags(HModel model) const {
  return Object(model)->m_main.playFlags;
}

uint32_t UiCharModelFixture::LoadPlayer(const std::vector<std::pair<uint32_t, float>>& seqs) {
  // Skinned two-bone parts that compose for real, on a skeleton with the
  // sequences and the link point.
  MdlTestLitCylinderOptions body;
  body.height = 40;
  body.texture = kTexture;
  body.sequences = SkeletonWith(seqs).sequences;
  body.actionPoints = {MdlTestActionPoint(kLinkPoint)};
  const uint32_t textures[2] = {kTexture, kTexture};
  for (const CpsTestModelFile& f : CpsTestPlayerModelFiles(kSkeleton, kParts, body, textures))
    WriteStream(f.file, uint8_t(f.stream), f.bytes);
  const std::vector<uint8_t> bytes = CpsTestBuild(CpsTestPlayerData(kSkeleton, kParts));
  // A failed parse marks the test failed but does not stop it; the appearance is returned
  // regardless.
  EXPECT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  return CharCliAppearanceEncodeSlot(3, 1);
}
