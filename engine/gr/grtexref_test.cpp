// Texture handle objects over a small stand-in for texture data that keeps the
// owner rules of the real data.
#include "engine/gr/grtexref.h"

#include <gtest/gtest.h>

namespace {

// Counts owners and enforces the ownership rules in RegisterOwner, with public counters that let
// the tests see clones and preparations.
class FakeData final : public CIGrTextureData {
 public:
  explicit FakeData(uint32_t flags) : m_flags(flags) {}
  void RegisterOwner(CGrTextureRef*, bool readOnly) override {
    // With flags 0, the first owner passes at count 0 and a second fails at count 1; the
    // changeable flag lifts this limit.
    ASSERTMSG(!m_ownerCount || (m_flags & GR_TEXTURE_ENABLE_MODIFICATION), "!m_ownerCount");
    ASSERTMSG(!(readOnly && m_readOnly), "!m_readOnlyTexture");
    if (readOnly) m_readOnly = true;
    ++m_ownerCount;
  }
  void UnregisterOwner(CGrTextureRef*) override { --m_ownerCount; }
  CIGrTextureData* Clone(uint32_t flags) override {
    auto* copy = new FakeData(flags);
    // The copy starts with the caller's reference but no owner; GrTextureRefMakePrivate registers
    // one.
    copy->AddRef();
    ++clones;
    return copy;
  }
  void Prepare() override { ++prepared; }
  uint32_t GetFlags() const override { return m_flags; }
  uint32_t GetType() const override { return GR_TEXTURE_TYPE_2D; }
  bool IsReady() const override { return true; }
  bool HasSingleOwner() const override { return m_ownerCount == 1; }

  int clones = 0;
  int prepared = 0;

 private:
  uint32_t m_flags;
  int m_ownerCount = 0;
  bool m_readOnly = false;
};

TEST(GrTextureRef, ReadOnlyReferencesShareTheHandleObject) {
  auto* data = new FakeData(0);
  HGrTexture a = GrTextureRefCreateHandle(GrTextureRefCreate(data, true));
  HGrTexture b = GrTextureCreateReference(a);
  EXPECT_NE(a, b);
  EXPECT_EQ(GrTextureRefFromHandle(a), GrTextureRefFromHandle(b));
  // One reference per handle: the object starts at zero and each handle adds its own.
  EXPECT_EQ(GrTextureRefFromHandle(a)->RefCount(), 2);
  HandleClose(a);
  // The second handle's reference alone keeps the object and its data alive.
  EXPECT_EQ(GrTextureRefGetId(GrTextureRefFromHandle(b)), data->GetId());
  HandleClose(b);
}

TEST(GrTextureRef, ChangeableReferencesGetTheirOwnObjectAndCopyOnMakePrivate) {
  auto* data = new FakeData(GR_TEXTURE_ENABLE_MODIFICATION);
  HGrTexture a = GrTextureRefCreateHandle(GrTextureRefCreate(data, false));
  CGrTextureRef* refA = GrTextureRefFromHandle(a);

  // A single owner: making it private changes nothing.
  const uint32_t before = GrTextureGetCopyCount();
  GrTextureRefMakePrivate(refA);
  EXPECT_EQ(refA->Data(), data);
  EXPECT_EQ(GrTextureGetCopyCount(), before);

  HGrTexture b = GrTextureCreateReference(a);
  CGrTextureRef* refB = GrTextureRefFromHandle(b);
  EXPECT_NE(refA, refB);
  EXPECT_EQ(refB->Data(), data);

  // The data have two owners, so refB moves to a clone; the original's owner count falls from 2 to
  // 1, which is why the later call on refA copies nothing.
  GrTextureRefMakePrivate(refB);
  EXPECT_NE(refB->Data(), refA->Data());
  EXPECT_NE(GrTextureRefGetId(refB), GrTextureRefGetId(refA));
  EXPECT_EQ(GrTextureGetCopyCount(), before + 1);
  EXPECT_EQ(refB->Data()->GetFlags(), GR_TEXTURE_ENABLE_MODIFICATION);
  // Both are now single owners.
  GrTextureRefMakePrivate(refA);
  GrTextureRefMakePrivate(refB);
  EXPECT_EQ(GrTextureGetCopyCount(), before + 1);
  HandleClose(a);
  HandleClose(b);
}

TEST(GrTextureRef, CallerWordsAndReleaseProcedure) {
  auto* data = new FakeData(0);
  CGrTextureRef* ref = GrTextureRefCreate(data, true);
  EXPECT_EQ(ref->UserWord(0), 0u);
  // An all-ones value checks that the full width of a word is kept.
  GrTextureRefSetUser(ref, ~uintptr_t(0), 7);
  EXPECT_EQ(ref->UserWord(0), ~uintptr_t(0));
  EXPECT_EQ(ref->UserWord(1), 7u);
  int released = 0;
  ref->SetReleaseProc([](void* c) { ++*static_cast<int*>(c); }, &released);
  HGrTexture h = GrTextureRefCreateHandle(ref);
  GrTextureRefPrepare(ref);
  EXPECT_EQ(data->prepared, 1);
  // This handle holds the only reference, so closing it destroys the object, and the destructor
  // runs the procedure once.
  HandleClose(h);
  EXPECT_EQ(released, 1);
}

TEST(GrTextureRefDeathTest, OwnerRulesAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The data have flags 0, so the second GrTextureRefCreate trips the owner check and the process
  // exits with code 1.
  EXPECT_EXIT(
      {
        auto* data = new FakeData(0);
        GrTextureRefCreate(data, true);
        GrTextureRefCreate(data, true);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GrTextureRefFromHandle(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
