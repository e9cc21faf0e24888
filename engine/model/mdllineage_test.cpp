/*
 * Exercises the skeleton merge at three levels: the merge and combination functions on built
 * chunks, the whole chunk expansion with lineage files served from memory, and the same expansion
 * over model files in a folder. Helpers build skeletons that fit one another by default, so a test
 * changes just the property it is about. Results are decoded back into names, {lineage, id} pairs
 * and event lists, and rejections are read from the captured log. In the folder tests the order of
 * the writes matters, because each file is expanded against those already there.
 */
#include "engine/model/mdllineage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kRiffTypeModel = 2;

// Uses the same signatures and bone count as DlModel and DlSkeleton below, so a skeleton built
// here fits the model unless a test changes the bones or a signature.
MdlTestExpandedSkeleton Skeleton(std::vector<MdlTestSequence> sequences, unsigned bones = 2,
                                 std::vector<MdlTestEvent> events = {}) {
  MdlTestExpandedSkeleton s;
  s.modelSignature = 0x51;
  s.visSignature = 0x77;
  s.bones.resize(bones);
  s.sequences = std::move(sequences);
  s.events = std::move(events);
  return s;
}

MdlBytes SkeletonChunk(const MdlTestExpandedSkeleton& s) {
  MdlChunkLayout layout;
  return MdlTestBuildSkeleton(s, &layout);
}

// The defaults give a sequence of the skeleton's own (lineage 0) with the empty event range [0,
// 0), which is valid even in a skeleton without events.
MdlTestSequence Seq(uint32_t id, uint8_t first = 0, uint8_t end = 0, uint8_t lineage = 0, int32_t start = 0) {
  MdlTestSequence q;
  q.id = id;
  q.firstEvent = first;
  q.endEvent = end;
  q.lineage = lineage;
  q.start = start;
  return q;
}

// Serves lineage files from memory by the last component of their name (all
// test files sit in one folder) or by their file id.
class MemoryResolver : public MdlLineageResolver {
 public:
  // Each form is stored as an image of its own under {name, form}. With downloaded false the
  // second form is absent, so the merge can accept the file but fails to read its list.
  void Add(const std::u16string& name, const MdlTestExpandedSkeleton& s, const std::vector<std::u16string>& list,
           bool downloaded = true) {
    m_files[{name, MDL_LINEAGE_EXPANDED}] = MdlTestBuildRiff(kRiffTypeModel, {{MDL_CHUNK_SKELETON, SkeletonChunk(s)}});
    if (downloaded)
      m_files[{name, MDL_LINEAGE_DOWNLOADED}] =
          MdlTestBuildRiff(kRiffTypeModel, {{MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk(list)}});
  }
  bool Read(uint32_t fileId, const wchar* path, MdlLineageForm form, std::vector<uint8_t>* image) override {
    std::u16string key;
    if (fileId) {
      wchar idPath[FILE_ID_MAX_PATH];
      FileIdToPath(fileId, idPath);
      key = idPath;
    } else {
      // The folder is dropped, so /abs/x.mdl and ../x.mdl would both find x.mdl. A test that
      // expects such names to be refused therefore shows that the name was turned down, not that
      // the file was missing.
      key = path;
      size_t slash = key.find_last_of(u"/\\");
      if (slash != std::u16string::npos) key = key.substr(slash + 1);
    }
    auto it = m_files.find({key, form});
    ++reads;
    // An unknown name or form behaves like an unreadable file: for the expanded form the merge
    // logs a parse error and rejects the name.
    if (it == m_files.end()) return false;
    *image = it->second;
    return true;
  }
  unsigned reads = 0;

 private:
  std::map<std::pair<std::u16string, unsigned>, MdlBytes> m_files;
};

std::u16string IdPath(uint32_t id) {
  wchar p[FILE_ID_MAX_PATH];
  FileIdToPath(id, p);
  return p;
}

struct Merged {
  bool ok;
  MdlLineage lineage;
};

// The two chunks are locals that are gone when this returns. The lineage stays usable because
// MdlMergeLineage copies the model's skeleton into its entry, and the file entries own their
// chunks too.
Merged MergeModel(const wchar* modelPath, const MdlTestExpandedSkeleton& model,
                  const std::vector<std::u16string>& list, MemoryResolver* resolver) {
  Merged m;
  MdlBytes own = SkeletonChunk(model);
  MdlBytes chunk = MdlTestBuildDlStringChunk(list);
  m.ok = MdlMergeLineage(modelPath, own.data(), own.size(), chunk.data(), chunk.size(), resolver, &m.lineage);
  return m;
}

std::vector<std::u16string> Names(const MdlLineage& l) {
  std::vector<std::u16string> names;
  // Starts at 1 because entry 0 is the model, whose name is empty.
  for (size_t i = 1; i < l.skeletons.size(); ++i) names.push_back(l.skeletons[i]->name);
  return names;
}

struct Combined {
  bool ok;
  std::vector<std::array<uint32_t, 4>> sequences;  // {lineage, id, first, end}
  std::vector<uint32_t> times;
  std::vector<uint8_t> kinds;
};

// Runs the combination and decodes its two byte arrays. On failure the arrays are not looked at,
// so a test must check ok before it reads the rest.
Combined Combine(const MdlLineage& l) {
  Combined c;
  TArray<uint8_t> seq, ev;
  unsigned ns = 0, ne = 0;
  c.ok = MdlCombineLineage(l, &seq, &ns, &ev, &ne);
  if (!c.ok) return c;
  // The counts returned must match the bytes written, 23 for each sequence; otherwise the decoding
  // below would read the wrong places.
  EXPECT_EQ(seq.Count(), size_t(ns) * MDL_SEQUENCE_BYTES);
  EXPECT_EQ(ev.Count(), size_t(ne) * MDL_EVENT_BYTES);
  for (unsigned i = 0; i < ns; ++i) {
    const uint8_t* q = seq.Data() + size_t(i) * MDL_SEQUENCE_BYTES;
    c.sequences.push_back({q[MDL_SEQ_OFS_LINEAGE], LoadU32(q + MDL_SEQ_OFS_ID), q[MDL_SEQ_OFS_FIRST_EVENT],
                           q[MDL_SEQ_OFS_END_EVENT]});
  }
  for (unsigned i = 0; i < ne; ++i) c.times.push_back(LoadU32(ev.Data() + size_t(i) * 4));
  // The kinds start after all ne times, at byte ne * 4.
  for (unsigned i = 0; i < ne; ++i) c.kinds.push_back(ev.Data()[size_t(ne) * 4 + i]);
  return c;
}

// Names in a list are resolved against this path, so x.mdl is a sibling of the model and is
// recorded as .\x.mdl.
constexpr const wchar* kModel = u"/m/model.mdl";

}  // namespace

TEST(MdlLineage, MisfitIsRejectedAndOthersMerge) {
  MemoryResolver r;
  // Three bones against the model's two. The signatures match, so the bone count is the difference
  // that gets logged.
  r.Add(u"bones.mdl", Skeleton({Seq(7)}, 3), {});
  auto sig = Skeleton({Seq(8)});
  sig.modelSignature = 1;
  r.Add(u"sig.mdl", sig, {});
  auto vis = Skeleton({Seq(8)});
  vis.visSignature = 1;
  r.Add(u"vis.mdl", vis, {});
  // Listed last, so its acceptance shows that four rejections in a row do not stop the merge.
  r.Add(u"good.mdl", Skeleton({Seq(9)}), {});
  TestLogCapture log;
  // missing.mdl was never added, so its read fails and it is the name behind the parse error
  // checked below.
  Merged m = MergeModel(kModel, Skeleton({Seq(1)}), {u"bones.mdl", u"sig.mdl", u"vis.mdl", u"missing.mdl", u"good.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  EXPECT_TRUE(log.Contains(u"MdlBloat: Animation counts differ"));
  EXPECT_TRUE(log.Contains(u"MdlBloat: Model signatures differ"));
  EXPECT_TRUE(log.Contains(u"MdlBloat: Vis signatures differ"));
  EXPECT_TRUE(log.Contains(u"MdlBloat: Parse error"));
  for (const char16_t* name : {u"bones.mdl", u"sig.mdl", u"vis.mdl", u"missing.mdl"})
    EXPECT_TRUE(log.Contains(std::u16string(u"failed to combine skeleton ") + name)) << "missing rejection";
  EXPECT_FALSE(log.Contains(u"failed to combine skeleton good.mdl"));
  EXPECT_EQ(m.lineage.count, 1u);
  // Recorded relative to the model's own path.
  EXPECT_EQ(Names(m.lineage), (std::vector<std::u16string>{u".\\good.mdl"}));
  // Chunk 4008: the count, then the names with terminators.
  MdlBytes expected = {1, 0, 0, 0};
  // Each ASCII character becomes a 16-bit unit, low byte first, hence the 0 after it.
  for (char c : std::string(".\\good.mdl")) expected.insert(expected.end(), {uint8_t(c), 0});
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(m.lineage.names, expected);
  // The four rejected files before it used up no index.
  EXPECT_EQ(m.lineage.skeletons[1]->lineageIndex, 1u);
}

TEST(MdlLineage, CombinationKeepsFirstSkeletonPerIdAndOwnSequencesOnly) {
  MemoryResolver r;
  // a: id 5 (taken by the model), id 6 in two variants, id 9 merged from
  // its own lineage (lineage byte 1): not taken.
  r.Add(u"a.mdl",
        Skeleton({Seq(5, 0, 1), Seq(6, 1, 2, 0, 10), Seq(6, 2, 3, 0, 20), Seq(9, 0, 0, 1)}, 2,
                 {{100, 1}, {200, 2}, {300, 3}}),
        {});
  // b brings an id 6 that loses to a's, as a is accepted first, and an id 3 that sorts ahead of
  // the model's sequences.
  r.Add(u"b.mdl", Skeleton({Seq(6, 0, 0), Seq(3, 0, 1)}, 2, {{7, 9}}), {});
  // Sorted by id and skeleton, the own sequences are 3 (b), 5 and 5 (model), 5 (a), 6 and 6 (a), 6
  // (b). Each id keeps its first skeleton, which drops a's 5 and b's 6 and leaves five records.
  Merged m = MergeModel(kModel, Skeleton({Seq(5, 0, 1), Seq(5, 1, 2)}, 2, {{11, 4}, {12, 5}}),
                        {u"a.mdl", u"b.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  ASSERT_EQ(m.lineage.count, 2u);
  Combined c = Combine(m.lineage);
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(c.sequences, (std::vector<std::array<uint32_t, 4>>{
                             {2, 3, 0, 1},  // b's id 3
                             {0, 5, 1, 2},  // the model's two variants of 5, in file order
                             {0, 5, 2, 3},
                             {1, 6, 3, 4},  // a's variants of 6, not b's
                             {1, 6, 4, 5},
                         }));
  // Events follow the order of the kept records: b's 7, the model's 11 and 12, then a's 200 and
  // 300. a's time 100 belonged to its dropped id 5 and is not copied.
  EXPECT_EQ(c.times, (std::vector<uint32_t>{7, 11, 12, 200, 300}));
  EXPECT_EQ(c.kinds, (std::vector<uint8_t>{9, 4, 5, 2, 3}));
}

TEST(MdlLineage, CyclesTerminateWithRejection) {
  MemoryResolver r;
  // When self's list is read, both names are already in the visited set: the model from the start,
  // self since its own acceptance.
  r.Add(u"self.mdl", Skeleton({Seq(2)}), {u"self.mdl", u"model.mdl"});
  r.Add(u"a.mdl", Skeleton({Seq(3)}), {u"b.mdl"});
  r.Add(u"b.mdl", Skeleton({Seq(4)}), {u"a.mdl"});
  TestLogCapture log;
  Merged m = MergeModel(kModel, Skeleton({Seq(1)}), {u"self.mdl", u"a.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  // b comes right after a because a's list is followed as soon as a is accepted.
  EXPECT_EQ(Names(m.lineage), (std::vector<std::u16string>{u".\\self.mdl", u".\\a.mdl", u".\\b.mdl"}));
  // self names itself and the model; b names a back.
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton self.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton model.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton a.mdl"));
}

TEST(MdlLineage, DepthIsCapped) {
  MemoryResolver r;
  // A chain f0 -> f1 -> ... -> f29: only the first levels are followed.
  for (int i = 0; i < 30; ++i) {
    std::u16string next;
    for (char c : "f" + std::to_string(i + 1) + ".mdl") next.push_back(char16_t(c));
    std::u16string name;
    for (char c : "f" + std::to_string(i) + ".mdl") name.push_back(char16_t(c));
    // Each file exists, fits the model and names the next, so nothing but the depth cap can end
    // the chain early.
    r.Add(name, Skeleton({Seq(uint32_t(i + 1))}), {next});
  }
  Merged m = MergeModel(kModel, Skeleton({}), {u"f0.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  // f0 is handled at depth 0 and f15 at depth 15, which makes 16 files. f16 arrives at depth 16
  // and is refused.
  EXPECT_EQ(m.lineage.count, MDL_LINEAGE_MAX_DEPTH);
}

TEST(MdlLineage, AcceptedFileWithoutDownloadedFormStaysMerged) {
  MemoryResolver r;
  // The last argument leaves out the downloaded form, so reading the list fails after the file has
  // already been accepted.
  r.Add(u"a.mdl", Skeleton({Seq(3)}), {}, false);
  Merged m = MergeModel(kModel, Skeleton({Seq(1)}), {u"a.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(Names(m.lineage), (std::vector<std::u16string>{u".\\a.mdl"}));
}

TEST(MdlLineage, LineageIndexFitsAByte) {
  MemoryResolver r;
  std::vector<std::u16string> list;
  // One file more than fits. t0 gets index 1 and t254 gets 255; when t255 is reached the vector
  // holds 256 skeletons and the name is refused.
  for (int i = 0; i < 256; ++i) {
    std::u16string name;
    for (char c : "t" + std::to_string(i) + ".mdl") name.push_back(char16_t(c));
    r.Add(name, Skeleton({Seq(uint32_t(i + 1))}), {});
    list.push_back(name);
  }
  TestLogCapture log;
  Merged m = MergeModel(kModel, Skeleton({}), list, &r);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.lineage.count, 255u);
  EXPECT_EQ(m.lineage.skeletons.back()->name, u".\\t254.mdl");
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton t255.mdl"));
}

TEST(MdlLineage, FileIdModelTakesFileIdNamesOnly) {
  MemoryResolver r;
  const std::u16string id = IdPath(0x1234);
  // The accepted file's own list names a plain file too, so the rule is also tried one level down,
  // where the naming file is again a file id.
  r.Add(id, Skeleton({Seq(3)}), {u"plain.mdl"});
  r.Add(u"plain.mdl", Skeleton({Seq(4)}), {});
  r.Add(u"x.mdl", Skeleton({Seq(4)}), {});
  TestLogCapture log;
  const std::u16string model = IdPath(0x99);
  // Of the five names only the first is accepted. The three plain paths are refused for what they
  // are, as the resolver could serve each of them. The last is a valid id but names the model
  // itself, which is in the visited set from the start.
  Merged m = MergeModel(model.c_str(), Skeleton({Seq(1)}), {id, u"plain.mdl", u"/abs/x.mdl", u"../x.mdl", model}, &r);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(Names(m.lineage), (std::vector<std::u16string>{id}));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton plain.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton /abs/x.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton ../x.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton 0x000099"));
}

TEST(MdlLineage, PartialSkeletonRules) {
  MdlSkeletonEntry e;
  // The skeleton has a single event, and its sequence covers it with [0, 1), the largest range
  // that passes.
  MdlBytes good = SkeletonChunk(Skeleton({Seq(1, 0, 1)}, 2, {{5, 1}}));
  EXPECT_TRUE(PartialSkeleton(good.data(), good.size(), &e));
  EXPECT_EQ(e.sequenceCount, 1u);
  EXPECT_EQ(e.eventCount, 1u);
  // Event ranges of the skeleton's own sequences.
  for (auto q : {Seq(1, 1, 0), Seq(1, 0, 2)}) {
    MdlBytes bad = SkeletonChunk(Skeleton({q}, 2, {{5, 1}}));
    EXPECT_FALSE(PartialSkeleton(bad.data(), bad.size(), &e));
  }
  // A merged sequence's range refers to another skeleton: not checked.
  MdlBytes merged = SkeletonChunk(Skeleton({Seq(1, 0, 9, 1)}, 2, {{5, 1}}));
  EXPECT_TRUE(PartialSkeleton(merged.data(), merged.size(), &e));
  // A word-list block of more than 65535 words.
  auto big = Skeleton({});
  big.visTracks.resize(1);
  // One more than the limit, as 65535 itself would still pass.
  big.visTracks[0].times.resize(65536);
  MdlBytes wide = SkeletonChunk(big);
  TestLogCapture log;
  EXPECT_FALSE(PartialSkeleton(wide.data(), wide.size(), &e));
  EXPECT_TRUE(log.Contains(u"PartialSkeleton decomp error"));
  // Truncated.
  EXPECT_FALSE(PartialSkeleton(good.data(), good.size() - 1, &e));
}

TEST(MdlLineage, LineageFileWithSequenceIdZeroOrBadEventsIsRejected) {
  MemoryResolver r;
  // PartialSkeleton has no rule against id 0. The merge checks it for lineage files on top, and
  // just for sequences with lineage byte 0.
  r.Add(u"zero.mdl", Skeleton({Seq(0)}), {});
  r.Add(u"range.mdl", Skeleton({Seq(3, 0, 4)}, 2, {{1, 1}}), {});
  TestLogCapture log;
  Merged m = MergeModel(kModel, Skeleton({Seq(1)}), {u"zero.mdl", u"range.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  // Both files end in the same parse error message, so it is the count of 0 that shows neither was
  // accepted.
  EXPECT_EQ(m.lineage.count, 0u);
  EXPECT_TRUE(log.Contains(u"MdlBloat: Parse error"));
}

TEST(MdlLineage, CombinationPastEventByteFails) {
  MemoryResolver r;
  std::vector<MdlTestEvent> events(200, {1, 1});
  r.Add(u"a.mdl", Skeleton({Seq(2, 0, 200)}, 2, events), {});
  // Each skeleton is valid alone, with 100 and 200 events, so the merge accepts a.mdl. Only the
  // combination puts the events behind each other: id 1 takes [0, 100), and id 2 would need [100,
  // 300), past the limit of 255.
  Merged m = MergeModel(kModel, Skeleton({Seq(1, 0, 100)}, 2, std::vector<MdlTestEvent>(100, {2, 2})), {u"a.mdl"}, &r);
  ASSERT_TRUE(m.ok);
  ASSERT_EQ(m.lineage.count, 1u);
  EXPECT_FALSE(Combine(m.lineage).ok);
}

namespace {

MdlTestDlSkeleton DlModel(std::vector<MdlTestSequence> sequences, std::vector<MdlTestEvent> events) {
  MdlTestDlSkeleton s;
  s.modelSignature = 0x51;
  s.visSignature = 0x77;
  s.bones.resize(2);
  s.sequences = std::move(sequences);
  s.events = std::move(events);
  MdlTestSound own, borrowed;
  own.sequence = 1;
  own.time = 5;
  borrowed.sequence = 4;
  borrowed.time = 6;
  // The sound for sequence 4 comes first, and the model itself has no such sequence. It can be
  // matched only when a lineage file brings id 4, and its position ahead of the sound for sequence
  // 1 lets a test see whether the output is put in order.
  s.sounds = {borrowed, own};
  s.soundsPresent = true;
  return s;
}

struct Expanded {
  bool ok;
  MdlBytes skeleton, lineage;
};

// Expands a model whose lineage list names a.mdl alone. Whether something is merged thus depends
// on what the resolver serves under that name.
Expanded Expand(const MdlTestDlSkeleton& model, MdlLineageResolver* resolver) {
  MdlBytes image = MdlTestBuildRiff(kRiffTypeModel, {{MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(model)},
                                                     {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk({u"a.mdl"})}});
  HRiff source = RiffOpen(RIFF_OPEN_INPLACE, unsigned(image.size()), image.data());
  HRiff expanded = RiffCreate(kRiffTypeModel), collision = RiffCreate(kRiffTypeModel);
  Expanded e;
  e.ok = MdlBloatMapChunks(source, expanded, collision, u"/m/model.mdl", u"/m/model.mdl", resolver);
  for (auto [id, out] : {std::pair<uint32_t, MdlBytes*>{MDL_CHUNK_SKELETON, &e.skeleton}, {MDL_CHUNK_LINEAGE, &e.lineage}}) {
    unsigned bytes = 0;
    // A chunk that was not written leaves its output empty, which is how the tests below tell that
    // there is no lineage chunk or no skeleton.
    if (const auto* p = static_cast<const uint8_t*>(RiffChunkLock(expanded, id, &bytes))) {
      out->assign(p, p + bytes);
      RiffChunkUnlock(expanded, id);
    }
  }
  HandleClose(expanded);
  HandleClose(collision);
  HandleClose(source);
  return e;
}

}  // namespace

TEST(MdlLineageExpansion, MergesIntoSkeletonAndWritesNames) {
  MemoryResolver r;
  // Id 1 collides with the model's and must lose. Id 4 has one event at time 20, in a's own
  // numbering [0, 1).
  r.Add(u"a.mdl", Skeleton({Seq(1, 0, 0), Seq(4, 0, 1)}, 2, {{20, 2}}), {});
  TestLogCapture log;
  Expanded e = Expand(DlModel({Seq(1, 0, 1)}, {{10, 1}}), &r);
  ASSERT_TRUE(e.ok);
  EXPECT_FALSE(log.Contains(u"Sound effect missing sequence"));
  MdlSkeletonEntry entry;
  ASSERT_TRUE(PartialSkeleton(e.skeleton.data(), e.skeleton.size(), &entry));
  ASSERT_EQ(entry.sequenceCount, 2u);
  ASSERT_EQ(entry.eventCount, 2u);
  // The model's id 1 (a's is dropped), then a's id 4 with its event behind the model's.
  EXPECT_EQ(entry.sequences[MDL_SEQ_OFS_LINEAGE], 0);
  EXPECT_EQ(LoadU32(entry.sequences + MDL_SEQ_OFS_ID), 1u);
  const uint8_t* second = entry.sequences + MDL_SEQUENCE_BYTES;
  EXPECT_EQ(second[MDL_SEQ_OFS_LINEAGE], 1);
  EXPECT_EQ(LoadU32(second + MDL_SEQ_OFS_ID), 4u);
  // a's range [0, 1) has moved to [1, 2), since the model's one event comes first in the combined
  // table.
  EXPECT_EQ(second[MDL_SEQ_OFS_FIRST_EVENT], 1);
  EXPECT_EQ(second[MDL_SEQ_OFS_END_EVENT], 2);
  // The second time, 4 bytes into the event times.
  EXPECT_EQ(LoadU32(entry.events + 4), 20u);
  // Both sounds matched against the combined table, in index order.
  MdlChunkLayout layout;
  ASSERT_TRUE(MdlWalkSkeleton(e.skeleton.data(), e.skeleton.size(), &layout));
  ASSERT_EQ(LoadU32(e.skeleton.data() + MDL_SKEL_OFS_SOUND_COUNT), 2u);
  const uint8_t* indices = e.skeleton.data() + layout.sections[MDL_SKEL_SECTION_SOUNDS].offset;
  // Id 1 is record 0 and id 4 is record 1. The sounds were given as 4 then 1, so 0 before 1 shows
  // that they were reordered.
  EXPECT_EQ(LoadU32(indices), 0u);
  EXPECT_EQ(LoadU32(indices + 4), 1u);
  MdlBytes names = {1, 0, 0, 0};
  for (char c : std::string(".\\a.mdl")) names.insert(names.end(), {uint8_t(c), 0});
  names.insert(names.end(), {0, 0});
  EXPECT_EQ(e.lineage, names);
}

TEST(MdlLineageExpansion, WithoutAcceptedFileNothingIsMerged) {
  MemoryResolver r;  // a.mdl is missing
  TestLogCapture log;
  Expanded e = Expand(DlModel({Seq(1, 0, 1)}, {{10, 1}}), &r);
  EXPECT_TRUE(e.ok);
  EXPECT_TRUE(e.lineage.empty());
  // With a.mdl unreadable there is no id 4, so the sound for it has nothing to match.
  EXPECT_TRUE(log.Contains(u"Sound effect missing sequence 4:0"));
  EXPECT_EQ(LoadU32(e.skeleton.data() + MDL_SKEL_OFS_SEQUENCE_COUNT), 1u);
}

TEST(MdlLineageExpansion, OwnEventRangeOutsideEventsFailsWhenMerging) {
  MemoryResolver r;
  r.Add(u"a.mdl", Skeleton({Seq(4, 0, 1)}, 2, {{20, 2}}), {});
  TestLogCapture log;
  // The model's sequence claims [0, 3) with one event present. MdlMergeLineageWith does not check
  // this range but MdlCombineLineage does, so the fitting a.mdl is there to give the expansion
  // something to merge.
  Expanded e = Expand(DlModel({Seq(1, 0, 3)}, {{10, 1}}), &r);
  EXPECT_FALSE(e.ok);
  EXPECT_TRUE(log.Contains(u"Model Decomp failed on '/m/model.mdl' chunk 3001"));
  EXPECT_TRUE(e.skeleton.empty());
  EXPECT_TRUE(e.lineage.empty());
}

// --- the merge over plain model files in a temporary folder, read by the
// driver's resolver. Each file is what a tool leaves: the expansion of a
// downloaded skeleton and lineage list (chunk 4001, and 4008 when it merged
// files of its own) beside the downloaded list itself (3005).

namespace {

// Widens byte by byte, which is right for the ASCII names used here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives each test a folder named after it and helpers that expand models there with
// MdlFileLineageResolver, so list names are looked up as sibling files on disk.
class MdlLineageFiles : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // Expands a downloaded skeleton with its lineage list as the model at path.
  Expanded ExpandAt(const std::string& path, const MdlTestDlSkeleton& skeleton,
                    const std::vector<std::u16string>& list) {
    // Only the lineage files have to exist on disk. The model comes from the arguments, and path
    // serves to resolve and record names; the tests never write model.mdl.
    MdlBytes image = MdlTestBuildRiff(kRiffTypeModel, {{MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(skeleton)},
                                                       {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk(list)}});
    HRiff source = RiffOpen(RIFF_OPEN_INPLACE, unsigned(image.size()), image.data());
    HRiff expanded = RiffCreate(kRiffTypeModel), collision = RiffCreate(kRiffTypeModel);
    const std::u16string wide = TestWidePath(path);
    MdlFileLineageResolver resolver;
    Expanded e;
    e.ok = MdlBloatMapChunks(source, expanded, collision, wide.c_str(), wide.c_str(), &resolver);
    for (auto [id, out] : {std::pair<uint32_t, MdlBytes*>{MDL_CHUNK_SKELETON, &e.skeleton}, {MDL_CHUNK_LINEAGE, &e.lineage}}) {
      unsigned bytes = 0;
      if (const auto* p = static_cast<const uint8_t*>(RiffChunkLock(expanded, id, &bytes))) {
        out->assign(p, p + bytes);
        RiffChunkUnlock(expanded, id);
      }
    }
    HandleClose(expanded);
    HandleClose(collision);
    HandleClose(source);
    return e;
  }

  // Writes the plain model file name: expanded against the files already in
  // the folder, then saved with its downloaded list (left out when
  // withList is false).
  void Write(const std::string& name, const MdlTestDlSkeleton& skeleton, const std::vector<std::u16string>& list,
             bool withList = true) {
    Expanded e = ExpandAt(Path(name), skeleton, list);
    // A failed ASSERT leaves this helper only, not the test that called it, so the file is then
    // simply not written.
    ASSERT_TRUE(e.ok) << name;
    std::vector<std::pair<uint32_t, MdlBytes>> chunks = {{MDL_CHUNK_SKELETON, e.skeleton}};
    if (!e.lineage.empty()) chunks.push_back({MDL_CHUNK_LINEAGE, e.lineage});
    if (withList) chunks.push_back({MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk(list)});
    MdlBytes image = MdlTestBuildRiff(kRiffTypeModel, chunks);
    TestWriteFile(Path(name), std::string(image.begin(), image.end()));
  }

  std::string m_dir;
};

// A downloaded skeleton of two bones with the given sequences, each with an
// event of its own unless events is false.
MdlTestDlSkeleton DlSkeleton(std::vector<uint32_t> ids, unsigned bones = 2, bool events = true) {
  // With events on, sequence k gets the range [k, k + 1) and the time id * 10. The ids {5, 6} give
  // the ranges [0, 1) and [1, 2) with times 50 and 60.
  MdlTestDlSkeleton s;
  s.modelSignature = 0x51;
  s.visSignature = 0x77;
  s.bones.resize(bones);
  s.sequences.clear();
  for (uint32_t id : ids) {
    if (!events) {
      s.sequences.push_back(Seq(id));
      continue;
    }
    // The range is taken from the size before the push below, so the order of these two statements
    // matters.
    s.sequences.push_back(Seq(id, uint8_t(s.events.size()), uint8_t(s.events.size() + 1)));
    s.events.push_back({id * 10, uint8_t(id)});
  }
  return s;
}

// {lineage, id} of every sequence of an expanded skeleton chunk.
std::vector<std::pair<unsigned, uint32_t>> SequencesOf(const MdlBytes& skeleton) {
  std::vector<std::pair<unsigned, uint32_t>> out;
  MdlSkeletonEntry entry;
  // Also checks that the expanded chunk passes the rules that lineage files must meet, since later
  // expansions read such chunks back.
  EXPECT_TRUE(PartialSkeleton(skeleton.data(), skeleton.size(), &entry));
  for (unsigned i = 0; i < entry.sequenceCount; ++i) {
    const uint8_t* q = entry.sequences + size_t(i) * MDL_SEQUENCE_BYTES;
    out.push_back({q[MDL_SEQ_OFS_LINEAGE], LoadU32(q + MDL_SEQ_OFS_ID)});
  }
  return out;
}

MdlBytes NamesChunk(const std::vector<std::string>& names) {
  // The count is a u32 with its low byte first; the two zero bytes are its upper half.
  MdlBytes out = {uint8_t(names.size()), uint8_t(names.size() >> 8), 0, 0};
  for (const std::string& name : names) {
    for (char c : name) out.insert(out.end(), {uint8_t(c), 0});
    out.insert(out.end(), {0, 0});
  }
  return out;
}

}  // namespace

TEST_F(MdlLineageFiles, MisfitSharedIdAndSecondHandSequences) {
  Write("bones.mdl", DlSkeleton({7}, 3), {});
  // Must be written before mid.mdl, or mid's expansion would not find it and would hold no
  // borrowed sequence.
  Write("deep.mdl", DlSkeleton({9}), {});
  // mid merges deep when it is written: its expanded form holds deep's 9
  // with lineage byte 1, which the model must not take from it.
  Write("mid.mdl", DlSkeleton({5, 6}), {u"deep.mdl"});
  // Expands mid again with the same input to confirm what its file holds: its own 5 and 6, and
  // deep's 9 marked with lineage byte 1.
  EXPECT_EQ(SequencesOf(ExpandAt(Path("mid.mdl"), DlSkeleton({5, 6}), {u"deep.mdl"}).skeleton),
            (std::vector<std::pair<unsigned, uint32_t>>{{0, 5}, {0, 6}, {1, 9}}));
  TestLogCapture log;
  // bones.mdl is rejected and takes no index, so mid becomes 1 and deep, found through mid's list,
  // becomes 2.
  Expanded e = ExpandAt(Path("model.mdl"), DlSkeleton({5, 5}), {u"bones.mdl", u"mid.mdl"});
  ASSERT_TRUE(e.ok);
  EXPECT_TRUE(log.Contains(u"MdlBloat: Animation counts differ"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton bones.mdl"));
  EXPECT_FALSE(log.Contains(u"failed to combine skeleton mid.mdl"));
  // The model's two variants of 5 (not mid's 5), mid's 6, and 9 once: from
  // deep itself, reached through mid's own list.
  EXPECT_EQ(SequencesOf(e.skeleton),
            (std::vector<std::pair<unsigned, uint32_t>>{{0, 5}, {0, 5}, {1, 6}, {2, 9}}));
  // Names stand in the order of acceptance, and deep's is recorded relative to the model although
  // mid's list named it.
  EXPECT_EQ(e.lineage, NamesChunk({".\\mid.mdl", ".\\deep.mdl"}));
}

TEST_F(MdlLineageFiles, CyclesTerminateWithTheRejection) {
  Write("self.mdl", DlSkeleton({2}), {u"self.mdl", u"model.mdl"});
  Write("a.mdl", DlSkeleton({3}), {u"b.mdl"});  // b is not there yet
  // Written with a.mdl present, so b's expanded form already holds a's id 3 as a borrowed
  // sequence. The model must still show 3 once, with a's index.
  Write("b.mdl", DlSkeleton({4}), {u"a.mdl"});
  // Created after the writes, because writing self.mdl already rejects both names in its list.
  TestLogCapture log;
  Expanded e = ExpandAt(Path("model.mdl"), DlSkeleton({1}), {u"self.mdl", u"a.mdl"});
  ASSERT_TRUE(e.ok);
  // a.mdl was expanded without b, yet b is found here: the merge follows the downloaded list kept
  // in a's file, not the names that a's own expansion accepted.
  EXPECT_EQ(e.lineage, NamesChunk({".\\self.mdl", ".\\a.mdl", ".\\b.mdl"}));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton self.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton model.mdl"));
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton a.mdl"));
  EXPECT_EQ(SequencesOf(e.skeleton),
            (std::vector<std::pair<unsigned, uint32_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
}

TEST_F(MdlLineageFiles, FileWithoutItsDownloadedListStaysMerged) {
  // Exists and fits the model, so its absence from the result can only come from bare's list not
  // being followed.
  Write("next.mdl", DlSkeleton({4}), {});
  // bare.mdl is still expanded with next.mdl, so its skeleton holds id 4 with lineage byte 1. That
  // borrowed copy must not reach the model either, which the sequence check at the end covers.
  Write("bare.mdl", DlSkeleton({3}), {u"next.mdl"}, false);
  TestLogCapture log;
  Expanded e = ExpandAt(Path("model.mdl"), DlSkeleton({1}), {u"bare.mdl"});
  ASSERT_TRUE(e.ok);
  // bare's own list is not in the file, so next is not reached through it.
  EXPECT_EQ(e.lineage, NamesChunk({".\\bare.mdl"}));
  EXPECT_EQ(SequencesOf(e.skeleton), (std::vector<std::pair<unsigned, uint32_t>>{{0, 1}, {1, 3}}));
}

TEST_F(MdlLineageFiles, TheTwoHundredFiftySixthFileIsLeftOut) {
  std::vector<std::u16string> list;
  for (int i = 0; i < 256; ++i) {
    const std::string name = "t" + std::to_string(i) + ".mdl";
    // The sequences carry no events: 256 of them with one event each would pass the event index
    // limit of 255 and fail the combination for a different reason. Ids run from 2 to 257, leaving
    // 1 to the model.
    Write(name, DlSkeleton({uint32_t(i + 2)}, 2, false), {});
    list.push_back(Wide(name));
  }
  TestLogCapture log;
  Expanded e = ExpandAt(Path("model.mdl"), DlSkeleton({1}, 2, false), list);
  ASSERT_TRUE(e.ok);
  // The first four bytes of the lineage chunk are the number of accepted files.
  EXPECT_EQ(LoadU32(e.lineage.data()), 255u);
  EXPECT_TRUE(log.Contains(u"failed to combine skeleton t255.mdl"));
  EXPECT_FALSE(log.Contains(u"failed to combine skeleton t254.mdl"));
  std::vector<std::pair<unsigned, uint32_t>> sequences = SequencesOf(e.skeleton);
  // The model's one sequence and one from each of the 255 accepted files.
  ASSERT_EQ(sequences.size(), 256u);
  // t254 is the last accepted file: its id is 254 + 2 = 256 and its index is 255, the top of the
  // byte range.
  EXPECT_EQ(sequences.back(), (std::pair<unsigned, uint32_t>{255, 256}));
}
