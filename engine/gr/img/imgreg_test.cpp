// Every registration of the image library, with the module that provides it.
// Each module's rows are enabled once the module exists; the test checks that
// every enabled row is found under its exact key and that nothing else is
// registered.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>
#include <tuple>

#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgreg.h"

namespace {

// Tags each row below with its provider, so that Enabled() can switch a whole group of
// expectations at once.
enum Module {
  kConverters,  // copies, expansion, reduction, direct pairs, same-format blends
  kMipPlain,    // mip filters of the uncompressed formats
  kDxt,         // DXT decoders and encoders, their keeping and blending forms
  kBlends,      // the other blends
  kDxtToDxt,    // direct DXT-to-DXT conversions
  kMipDxt,      // mip filters of the DXT formats
  kFlips,       // flips
  kAdjust,      // colour adjustment
  kUnpack,      // alpha unpacking
};
// Decides which way a row is tested: true means the entry must be found, false means the look-up
// must return null. Flips, adjustment and unpacking are false here, so a module that starts
// registering such entries fails the tests until it is added to this list.
bool Enabled(Module m) {
  return m == kConverters || m == kMipPlain || m == kDxt || m == kMipDxt || m == kDxtToDxt ||
         m == kBlends;
}

// Short names for the tables. The fixed uint32_t underlying type lets them fill the uint32_t row
// fields and look-up arguments without casts.
enum : uint32_t {
  A8888 = GR_FORMAT_ARGB8888, X8888 = GR_FORMAT_XRGB8888, A4444 = GR_FORMAT_ARGB4444,
  A1555 = GR_FORMAT_ARGB1555, R888 = GR_FORMAT_RGB888,   R565 = GR_FORMAT_RGB565,
  R555 = GR_FORMAT_RGB555,    R32F = GR_FORMAT_R32F,     AL88 = GR_FORMAT_AL88,
  AL44 = GR_FORMAT_AL44,      AL8 = GR_FORMAT_AL8,       L8 = GR_FORMAT_L8,
  A8 = GR_FORMAT_A8,          P8 = GR_FORMAT_P8,         VU88 = GR_FORMAT_VU88,
  DXT1 = GR_FORMAT_DXT1,      DXT2 = GR_FORMAT_DXT2,     DXT3 = GR_FORMAT_DXT3,
  DXT4 = GR_FORMAT_DXT4,      DXT5 = GR_FORMAT_DXT5,     DXTA = GR_FORMAT_DXTA,
  DXTL = GR_FORMAT_DXTL,      DXTN = GR_FORMAT_DXTN,
};

// One expected blitter, with its fields in the argument order of ImgBltFind: destination first,
// then source. The flags are matched exactly, so a row with flags 1 does not stand for flags 3.
struct BltRow {
  Module module;
  uint32_t dest, source, flags;
};
// The group sizes in the comments add up to 154, the number that two tests below spell out; adding
// or removing a row means changing the group's count and both literals. The order of the rows has
// no effect on the tests.
const BltRow kBltRows[] = {
    // Plain copies (30).
    {kConverters, A8888, A8888, 0}, {kConverters, X8888, X8888, 0}, {kConverters, R32F, R32F, 0},
    {kConverters, A4444, A4444, 0}, {kConverters, A1555, A1555, 0}, {kConverters, R565, R565, 0},
    {kConverters, R555, R555, 0},   {kConverters, AL88, AL88, 0},   {kConverters, VU88, VU88, 0},
    {kConverters, R888, R888, 0},   {kConverters, AL44, AL44, 0},   {kConverters, AL8, AL8, 0},
    {kConverters, L8, L8, 0},       {kConverters, A8, A8, 0},       {kConverters, P8, P8, 0},
    {kConverters, DXT1, DXT1, 0},   {kConverters, DXTA, DXTA, 0},   {kConverters, DXT2, DXT2, 0},
    {kConverters, DXT3, DXT3, 0},   {kConverters, DXT4, DXT4, 0},   {kConverters, DXT5, DXT5, 0},
    {kConverters, DXTL, DXTL, 0},   {kConverters, DXTN, DXTN, 0},   {kConverters, R888, R888, 1},
    {kConverters, R565, R565, 1},   {kConverters, R555, R555, 1},   {kConverters, L8, L8, 1},
    {kConverters, VU88, VU88, 1},   {kConverters, DXTA, DXTA, 1},   {kConverters, DXTL, DXTL, 1},
    // Expansion to ARGB 8888 (14).
    {kConverters, A8888, X8888, 0}, {kConverters, A8888, A4444, 0}, {kConverters, A8888, A1555, 0},
    {kConverters, A8888, R888, 0},  {kConverters, A8888, R565, 0},  {kConverters, A8888, R555, 0},
    {kConverters, A8888, AL88, 0},  {kConverters, A8888, AL44, 0},  {kConverters, A8888, AL8, 0},
    {kConverters, A8888, L8, 0},    {kConverters, A8888, A8, 0},    {kConverters, A8888, R32F, 0},
    {kConverters, A8888, P8, 0},    {kConverters, A8888, VU88, 0},
    // DXT decoders (8).
    {kDxt, A8888, DXT1, 0}, {kDxt, A8888, DXT2, 0}, {kDxt, A8888, DXT3, 0}, {kDxt, A8888, DXT4, 0},
    {kDxt, A8888, DXT5, 0}, {kDxt, A8888, DXTA, 0}, {kDxt, A8888, DXTL, 0}, {kDxt, A8888, DXTN, 0},
    // Reduction from ARGB 8888 (13).
    {kConverters, X8888, A8888, 0}, {kConverters, A4444, A8888, 0}, {kConverters, A1555, A8888, 0},
    {kConverters, R888, A8888, 0},  {kConverters, R565, A8888, 0},  {kConverters, R555, A8888, 0},
    {kConverters, AL88, A8888, 0},  {kConverters, AL44, A8888, 0},  {kConverters, AL8, A8888, 0},
    {kConverters, L8, A8888, 0},    {kConverters, A8, A8888, 0},    {kConverters, P8, A8888, 0},
    {kConverters, VU88, A8888, 0},
    // DXT encoders (8), and the encoders keeping part of the destination (4).
    {kDxt, DXT1, A8888, 0}, {kDxt, DXT2, A8888, 0}, {kDxt, DXT3, A8888, 0}, {kDxt, DXT4, A8888, 0},
    {kDxt, DXT5, A8888, 0}, {kDxt, DXTA, A8888, 0}, {kDxt, DXTL, A8888, 0}, {kDxt, DXTN, A8888, 0},
    {kDxt, DXT1, A8888, 2}, {kDxt, DXT1, A8888, 4}, {kDxt, DXT3, A8888, 4}, {kDxt, DXT5, A8888, 4},
    // Direct pairs of uncompressed formats (3).
    {kConverters, R888, P8, 0}, {kConverters, A4444, A8, 0}, {kConverters, R565, L8, 0},
    // Direct decoders (10).
    {kDxt, R565, DXT1, 0},  {kDxt, L8, DXT1, 0},    {kDxt, A8, DXT1, 0},    {kDxt, A1555, DXT1, 0},
    {kDxt, A4444, DXT2, 0}, {kDxt, A4444, DXT3, 0}, {kDxt, A4444, DXT4, 0}, {kDxt, A4444, DXT5, 0},
    {kDxt, A4444, DXTA, 0}, {kDxt, R565, DXTL, 0},
    // From DXTA (3).
    {kDxt, DXT5, DXTA, 0}, {kDxt, DXT3, DXTA, 4}, {kDxt, DXT5, DXTA, 4},
    // Blends onto the same uncompressed format (9).
    {kConverters, A8888, A8888, 1}, {kConverters, X8888, X8888, 1}, {kConverters, A4444, A4444, 1},
    {kConverters, A1555, A1555, 1}, {kConverters, AL88, AL88, 1},   {kConverters, AL44, AL44, 1},
    {kConverters, AL8, AL8, 1},     {kConverters, A8, A8, 1},       {kConverters, P8, P8, 1},
    // DXT1 blends (2).
    {kDxt, DXT1, DXT1, 1}, {kDxt, DXT1, DXT1, 3},
    // Blends of ARGB 8888 onto an uncompressed format (12).
    {kBlends, X8888, A8888, 1}, {kBlends, A4444, A8888, 1}, {kBlends, A1555, A8888, 1},
    {kBlends, R888, A8888, 1},  {kBlends, R565, A8888, 1},  {kBlends, R555, A8888, 1},
    {kBlends, AL88, A8888, 1},  {kBlends, AL44, A8888, 1},  {kBlends, AL8, A8888, 1},
    {kBlends, L8, A8888, 1},    {kBlends, A8, A8888, 1},    {kBlends, P8, A8888, 1},
    // Blends of ARGB 8888 onto a DXT format (14).
    {kBlends, DXT1, A8888, 1}, {kBlends, DXT2, A8888, 1}, {kBlends, DXT3, A8888, 1},
    {kBlends, DXT4, A8888, 1}, {kBlends, DXT5, A8888, 1}, {kBlends, DXTA, A8888, 1},
    {kBlends, DXTL, A8888, 1}, {kBlends, DXT1, A8888, 3}, {kBlends, DXT2, A8888, 3},
    {kBlends, DXT3, A8888, 3}, {kBlends, DXT4, A8888, 3}, {kBlends, DXT5, A8888, 3},
    {kBlends, DXTA, A8888, 3}, {kBlends, DXTL, A8888, 3},
    // ARGB 4444 onto DXT5 (1).
    {kBlends, DXT5, A4444, 1},
    // DXT onto the same DXT format (9).
    {kBlends, DXT2, DXT2, 1}, {kBlends, DXT3, DXT3, 1}, {kBlends, DXT4, DXT4, 1},
    {kBlends, DXT5, DXT5, 1}, {kBlends, DXT2, DXT2, 3}, {kBlends, DXT3, DXT3, 3},
    {kBlends, DXT4, DXT4, 3}, {kBlends, DXT5, DXT5, 3}, {kBlends, DXT5, DXT5, 5},
    // DXT onto another DXT format (5).
    {kBlends, DXT3, DXT2, 1}, {kBlends, DXT3, DXT2, 3}, {kBlends, DXT1, DXT2, 1},
    {kBlends, DXT1, DXT3, 1}, {kBlends, DXT1, DXT5, 3},
    // DXT to DXT conversions (5).
    {kDxtToDxt, DXT3, DXT1, 0}, {kDxtToDxt, DXT5, DXT1, 0}, {kDxtToDxt, DXT1, DXT3, 0},
    {kDxtToDxt, DXT3, DXT5, 0}, {kDxtToDxt, DXT1, DXTL, 0},
    // ARGB 4444 into DXT5 (1), and the copies keeping the destination colour (3).
    {kDxtToDxt, DXT5, A4444, 0}, {kDxtToDxt, DXT3, DXT3, 4}, {kDxtToDxt, DXT5, DXT5, 4},
    {kDxtToDxt, DXT1, DXT1, 4},
};

// A module and a format, enough for any registry keyed by format alone; the adjuster table uses it
// too.
struct MipRow {
  Module module;
  uint32_t format;
};
// Twelve plain formats and seven DXT formats make 19. The four remaining names of the format enum,
// R32F, P8, VU88 and DXTN, have no filter, and the MipFilters test checks that they are not found.
const MipRow kMipRows[] = {
    {kMipPlain, A8888}, {kMipPlain, X8888}, {kMipPlain, A4444}, {kMipPlain, A1555},
    {kMipPlain, R888},  {kMipPlain, R565},  {kMipPlain, R555},  {kMipPlain, AL88},
    {kMipPlain, AL44},  {kMipPlain, AL8},   {kMipPlain, L8},    {kMipPlain, A8},
    {kMipDxt, DXT1},    {kMipDxt, DXT2},    {kMipDxt, DXT3},    {kMipDxt, DXT4},
    {kMipDxt, DXT5},    {kMipDxt, DXTA},    {kMipDxt, DXTL},
};

struct FlipRow {
  Module module;
  uint32_t kind, horizontal, vertical;
};
// Crosses eight kinds with three direction pairs, giving 24 rows. The kinds 8 to 32 are bit counts
// and 0 to 3 are DXT block kinds. The pair (0, 0) is left out because it would flip nothing.
std::vector<FlipRow> FlipRows() {
  std::vector<FlipRow> rows;
  for (uint32_t kind : {8u, 16u, 24u, 32u, 0u, 1u, 2u, 3u})
    for (auto [h, v] : {std::pair{0u, 1u}, std::pair{1u, 1u}, std::pair{1u, 0u}})
      rows.push_back({kFlips, kind, h, v});
  return rows;
}
// The formats of kMipRows without A8 and DXTA, hence 17 rows.
const MipRow kAdjustRows[] = {
    {kAdjust, A8888}, {kAdjust, X8888}, {kAdjust, A4444}, {kAdjust, A1555}, {kAdjust, R888},
    {kAdjust, R565},  {kAdjust, R555},  {kAdjust, AL88},  {kAdjust, AL44},  {kAdjust, AL8},
    {kAdjust, L8},    {kAdjust, DXT1},  {kAdjust, DXT2},  {kAdjust, DXT3},  {kAdjust, DXT4},
    {kAdjust, DXT5},  {kAdjust, DXTL},
};
struct UnpackRow {
  Module module;
  uint32_t format, kind;
};
// Both kinds are listed for each format because they are separate entries. For DXT5 they also have
// different keys, format << 1 for kind 1 and the format itself for kind 0.
const UnpackRow kUnpackRows[] = {
    {kUnpack, A8888, 1}, {kUnpack, A8888, 0}, {kUnpack, DXT5, 1}, {kUnpack, DXT5, 0}};

// Guards the tables themselves, without touching a registry. The literal sizes catch a row dropped
// or added by accident, which the other tests could otherwise take as the new truth.
TEST(ImgRegistry, TheTablesListEveryRegistrationOnce) {
  EXPECT_EQ(std::size(kBltRows), 154u);
  EXPECT_EQ(std::size(kMipRows), 19u);
  EXPECT_EQ(FlipRows().size(), 24u);
  EXPECT_EQ(std::size(kAdjustRows), 17u);
  EXPECT_EQ(std::size(kUnpackRows), 4u);
  // insert() returns false in .second for a triple already present, so a blit row listed twice is
  // reported with its destination and source.
  std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
  for (const BltRow& r : kBltRows)
    EXPECT_TRUE(seen.insert({r.dest, r.source, r.flags}).second) << r.dest << " " << r.source;
}

// Checks both directions: each enabled row must lead to an entry with exactly its fields, and each
// registered entry must have been reached from a row. Pointers are collected on the way so that
// the second half can compare objects rather than fields.
TEST(ImgRegistry, Blitters) {
  std::set<const CImgBlitter*> expected;
  for (const BltRow& r : kBltRows) {
    const CImgBlitter* b = ImgBltFind(r.dest, r.source, r.flags);
    // A row of a module that is not enabled must be absent, and it adds nothing to the expected
    // set.
    if (!Enabled(r.module)) {
      EXPECT_EQ(b, nullptr) << r.dest << " <- " << r.source << " flags " << r.flags;
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below dereference b; a missing entry ends this
    // test at once.
    ASSERT_NE(b, nullptr) << r.dest << " <- " << r.source << " flags " << r.flags;
    EXPECT_EQ(b->m_destFormat, r.dest);
    EXPECT_EQ(b->m_sourceFormat, r.source);
    EXPECT_EQ(b->m_flags, r.flags);
    // Compares the key stored at registration with one computed afresh, so a field changed after
    // registration would show up here.
    EXPECT_EQ(ImgBltRegistry().HashOf(b), ImgBltKey(r.dest, r.source, r.flags));
    expected.insert(b);
  }
  // Holds only while every module named in kBltRows is enabled. As a set of pointers, it also
  // shows that no single object answered two rows.
  EXPECT_EQ(expected.size(), 154u);
  const THash<CImgBlitter>& registry = ImgBltRegistry();
  EXPECT_EQ(registry.Count(), expected.size());
  // The count above tells only that something is extra; this walk names it. A second entry with
  // the same fields as a listed one is caught as well, since its address is not in the set.
  for (const CImgBlitter* b = registry.Head(); b; b = registry.Next(b))
    EXPECT_TRUE(expected.count(b)) << "unlisted " << b->m_destFormat << " <- " << b->m_sourceFormat;
  EXPECT_LE(registry.SlotCount(), HASH_MAX_SLOTS);
}

// Two registered blitters with the same key must each be found by their own formats, whichever
// comes first among the entries under that key.
TEST(ImgRegistry, KeysOverlapButLookUpsCompareEveryField) {
  // (source 0, destination 8) and (source 1, destination 0) share a key.
  EXPECT_EQ(ImgBltKey(AL88, A8888, 0), ImgBltKey(A8888, X8888, 0));
  const CImgBlitter* b = ImgBltFind(A8888, X8888, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_sourceFormat, X8888);
  const CImgBlitter* al = ImgBltFind(AL88, A8888, 0);
  ASSERT_NE(al, nullptr);
  EXPECT_EQ(al->m_destFormat, AL88);
  // Only the opposite direction, R32F to A8888, is registered, so the look-up must not treat
  // destination and source as interchangeable.
  EXPECT_EQ(ImgBltFind(R32F, A8888, 0), nullptr);
}

// The same two-way check for mip filters, with a counter in place of the pointer set: if every
// enabled row is found and the registry holds no more than that many entries, nothing unlisted is
// left.
TEST(ImgRegistry, MipFilters) {
  unsigned enabled = 0;
  for (const MipRow& r : kMipRows) {
    const CImgMipFilter* f = ImgMipFind(r.format);
    if (!Enabled(r.module)) {
      EXPECT_EQ(f, nullptr) << r.format;
      continue;
    }
    ++enabled;
    ASSERT_NE(f, nullptr) << r.format;
    EXPECT_EQ(f->m_format, r.format);
    // The format itself is the key here, with no mixing.
    EXPECT_EQ(ImgMipRegistry().HashOf(f), r.format);
  }
  // With both mip modules enabled all 19 rows count; turning either off in Enabled() means
  // changing this number.
  EXPECT_EQ(enabled, 19u);
  EXPECT_EQ(ImgMipRegistry().Count(), enabled);
  for (uint32_t format : {R32F, P8, VU88, DXTN}) EXPECT_EQ(ImgMipFind(format), nullptr);
}

// Covers the three registries of imgreg.h in one pass. Comparing "found" with Enabled() handles
// both states of a module in one line, so nothing here changes when one is switched on. While all
// three are off, the counters stay 0 and the registries must be empty.
TEST(ImgRegistry, FlipsAdjustersAndUnpackers) {
  unsigned flips = 0, adjusters = 0, unpackers = 0;
  for (const FlipRow& r : FlipRows()) {
    const CImgFlipper* f = ImgFlipFind(r.kind, r.horizontal, r.vertical);
    EXPECT_EQ(f != nullptr, Enabled(r.module)) << r.kind << " " << r.horizontal << r.vertical;
    // A missing entry has already been reported above, so the loop goes on to the next row instead
    // of ending the test.
    if (f) {
      ++flips;
      EXPECT_EQ(ImgFlipRegistry().HashOf(f), ImgFlipKey(r.kind, r.horizontal, r.vertical));
    }
  }
  for (const MipRow& r : kAdjustRows) {
    const CImgAdjuster* a = ImgAdjFind(r.format);
    EXPECT_EQ(a != nullptr, Enabled(r.module)) << r.format;
    if (a) ++adjusters;
  }
  for (const UnpackRow& r : kUnpackRows) {
    const CImgUnpacker* u = ImgUnpackFind(r.format, r.kind);
    EXPECT_EQ(u != nullptr, Enabled(r.module)) << r.format << " " << r.kind;
    if (u) ++unpackers;
  }
  // An entry that matches no row makes its registry's count larger than the counter. So would an
  // entry left behind by another test, which is why test entries must unlink themselves.
  EXPECT_EQ(ImgFlipRegistry().Count(), flips);
  EXPECT_EQ(ImgAdjRegistry().Count(), adjusters);
  EXPECT_EQ(ImgUnpackRegistry().Count(), unpackers);
}

// Entries made while the program runs (here, in a test) register under their
// key, are told apart from entries sharing the key by their fields, and leave
// the registry when they die.
struct TestUnpacker : CImgUnpacker {
  using CImgUnpacker::CImgUnpacker;
  // Empty because the tests only register and look up entries; the override is needed to make the
  // class concrete.
  void Unpack(void*, const ImgDims&) const override {}
};
struct TestFlipper : CImgFlipper {
  using CImgFlipper::CImgFlipper;
  // Needed only so that the class can be instantiated; no test calls it.
  void Flip(void*, const ImgDims&, size_t) const override {}
};
// Follows entries through their whole life: the inner block constructs them, finds them, and
// destroys them at its closing brace, after which the registries must be as before. The look-ups
// expect the local objects themselves, so no other entry with the same fields may be registered at
// that time, as a look-up returns the first match.
TEST(ImgRegistry, EntriesLinkAndUnlinkThemselves) {
  // Taken before the block so that the final comparison holds for any number of entries already
  // registered.
  unsigned before = ImgUnpackRegistry().Count();
  {
    // ARGB 8888 has the value 0, and shifting 0 left still gives 0, so only the m_kind comparison
    // tells these two apart.
    TestUnpacker kindOne(A8888, 1), kindZero(A8888, 0);  // both under key 0
    EXPECT_EQ(ImgUnpackKey(A8888, 1), ImgUnpackKey(A8888, 0));
    EXPECT_EQ(ImgUnpackFind(A8888, 1), &kindOne);
    EXPECT_EQ(ImgUnpackFind(A8888, 0), &kindZero);
    // A format without an entry gives null even though the registry is not empty.
    EXPECT_EQ(ImgUnpackFind(X8888, 0), nullptr);
    // The key uses the sum of the two directions, 1 in both cases, so 1 ^ 64 ^ 4 = 69 for each;
    // only the field comparison separates them.
    TestFlipper a(16, 1, 0), b(16, 0, 1);  // key 1 ^ 64 ^ 4 for both
    EXPECT_EQ(ImgFlipKey(16, 1, 0), ImgFlipKey(16, 0, 1));
    // Kind 3 is below 8, so no bit position is mixed in: 1 + 1 = 2 and 3 << 2 = 12, giving 14.
    EXPECT_EQ(ImgFlipKey(3, 1, 1), 2u ^ 12u);
    EXPECT_EQ(ImgFlipFind(16, 1, 0), &a);
    EXPECT_EQ(ImgFlipFind(16, 0, 1), &b);
  }
  EXPECT_EQ(ImgUnpackRegistry().Count(), before);
  // Both flippers are gone by now. This relies on kFlips not being enabled, since the table lists
  // a flipper for 16, 1, 0 as well.
  EXPECT_EQ(ImgFlipFind(16, 1, 0), nullptr);
}

}  // namespace
