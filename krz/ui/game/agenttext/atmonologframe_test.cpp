// The speech bubble frame: hidden until its text is decoded, then the
// cleaned text, the fade timer's lifetime, the filter level change and the
// measure.
#include <gtest/gtest.h>

#include <string>

#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmapi.h"

namespace {

class AtMonologTest : public AtTextTest {
 protected:
  // The text models' font pages go with the fonts.
  void TearDown() override {
    AtTextTest::TearDown();
    FrFontTestReset();
  }
  FrameId Make(uint32_t agent, uint32_t lifetime, uint32_t shorten) {
    const std::u16string coded = TextEncode(1);  // "A longer description", 20 characters
    const AtMonologCreate create{agent, coded.c_str(), lifetime, shorten};
    return FrameCreate(m_view, 0, int32_t(0x2000000 + agent), AtMonologFrameProc,
                       reinterpret_cast<uintptr_t>(&create), nullptr);
  }
  bool WaitDecoded(FrameId frame) {
    return TextPumpUntil([&] { return AtMonologGetText(frame) != nullptr; });
  }
};

TEST_F(AtMonologTest, HiddenUntilDecodedThenShowsTheCleanedText) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  ASSERT_TRUE(frame);
  // A string already in the text cache decodes at once.
  if (!AtMonologGetText(frame)) {
    EXPECT_FALSE(FrameIsShown(frame));
  }
  const AtAvoid* text = AtAvoidFind(frame);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->flags & AT_FLAG_ABOVE_HEAD);
  EXPECT_FALSE(text->flags & AT_FLAG_SUBCLASS);
  ASSERT_TRUE(WaitDecoded(frame));
  EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description");
  EXPECT_TRUE(FrameIsShown(frame));
  // The 20 characters' display time: 1 + 0.075 x 20 = 2.5 s.
  EXPECT_FLOAT_EQ(GmApiGetTextSeconds(AtMonologGetText(frame)), 2.5f);
}

bool Fading(FrameId frame) { return FrameLookup(frame)->content.fadeState != FrContent::FADE_NONE; }

TEST_F(AtMonologTest, FadeStartsAfterTheDisplayTimeOrTheExplicitLifetime) {
  AddView(1, 10, 0);
  AddView(2, 20, 0);
  const FrameId byText = Make(1, 0, 0);
  const FrameId explicitLife = Make(2, 4000, 0);
  ASSERT_TRUE(WaitDecoded(byText) && WaitDecoded(explicitLife));
  // 20 characters: 1 + 0.075 x 20 = 2.5 s.
  FrTimerAdvance(2.4f);
  EXPECT_FALSE(Fading(byText));
  FrTimerAdvance(0.2f);
  EXPECT_TRUE(Fading(byText));
  EXPECT_EQ(FrameLookup(byText)->content.fadeFlags & FRAME_FADE_DESTROY, FRAME_FADE_DESTROY);
  // The explicit 4 s win over the display time.
  EXPECT_FALSE(Fading(explicitLife));
  FrTimerAdvance(1.5f);
  EXPECT_TRUE(Fading(explicitLife));
}

TEST_F(AtMonologTest, ShortenFlagAndExplicitLifetime) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 4000, 1);
  const AtAvoid* text = AtAvoidFind(frame);
  EXPECT_TRUE(text->flags & AT_FLAG_SUBCLASS);
  EXPECT_TRUE(text->flags & AT_FLAG_SHORTEN);
  ASSERT_TRUE(WaitDecoded(frame));
  // 20 characters stay whole under the shortening.
  EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description");
}

TEST_F(AtMonologTest, FilterLevelChangeCleansAgainFromTheRawText) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  ASSERT_TRUE(WaitDecoded(frame));
  for (uintptr_t level : {3u, 0u, 2u}) {
    FrameSendMessage(frame, AT_MONOLOG_MSG_FILTER_LEVEL, reinterpret_cast<void*>(level), nullptr);
    EXPECT_EQ(std::u16string(AtMonologGetText(frame)), u"A longer description") << level;
  }
}

TEST_F(AtMonologTest, MeasureIsTheTextWithinTheWidthLimitPlusTwo) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  // The frame's size holds the insets (4 left and right, 10 below, 4 above).
  if (!AtMonologGetText(frame)) {
    EXPECT_EQ(FrameCalcSize(frame, {1000, 1000}).x, 8.0f);
  }
  ASSERT_TRUE(WaitDecoded(frame));
  const Vec2 wide = FrameCalcSize(frame, {1000, 1000});
  EXPECT_GT(wide.x, 2.0f);
  EXPECT_LE(wide.x, 256.0f + 2 + 8);
  const Vec2 narrow = FrameCalcSize(frame, {48, 1000});
  EXPECT_LE(narrow.x, 40.0f + 2 + 8);
  EXPECT_GT(narrow.y, wide.y);  // wrapped onto more lines
}

// The bubble's background model as its paint made it.
struct BubbleMesh {
  uint32_t vertexCount = 0, indexCount = 0, fvf = 0;
  const float* vertices = nullptr;  // x, y, z, u, v
  const uint16_t* indices = nullptr;
  uint32_t color = 0;
  const CGrMaterial* material = nullptr;
  const GrMatrix* world = nullptr;
};

BubbleMesh BackgroundMesh(FrameId frame) {
  BubbleMesh mesh;
  const TArray<HGrModel>& layer = FrameLookup(frame)->content.layers[FRAME_LAYER_BACKGROUND];
  if (layer.Count() != 1) return mesh;
  CGrModel* model = GrModelFromHandle(layer[0]);
  const uint32_t geoset = IGrModelGetSubmodelGeometry(model, 0)->GetId();
  const void* vertices = nullptr;
  IGrGeosetGetVertices(geoset, &mesh.vertexCount, &vertices, &mesh.fvf);
  mesh.vertices = static_cast<const float*>(vertices);
  uint32_t indexVertices = 0;
  IGrGeosetGetIndices(geoset, &mesh.indexCount, &mesh.indices, &indexVertices);
  mesh.color = model->m_submodel[0].color;
  mesh.material = model->m_submodel[0].material;
  mesh.world = IGrModelGetWorldTransform(model, 0);
  return mesh;
}

TEST_F(AtMonologTest, PaintIsTheGridWithTheTailUnderTheSpeakerAndTheText) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, 0, 0);
  ASSERT_TRUE(WaitDecoded(frame));
  Layout();
  FrContentUpdate(0);
  const BubbleMesh mesh = BackgroundMesh(frame);
  ASSERT_EQ(mesh.vertexCount, 24u);
  ASSERT_EQ(mesh.indexCount, 90u);
  EXPECT_EQ(mesh.fvf, uint32_t(GR_FVF_POSITION | GR_FVF_TEXCOORD_FIRST));
  EXPECT_EQ(mesh.material, GrMaterialFromHandle(AtMonologMaterial()));
  EXPECT_EQ(mesh.color, 0xFFFFFFFFu);
  // The grid is in the frame's own units: the model's world is the identity
  // (a model left with no world drew nothing).
  ASSERT_TRUE(mesh.world);
  for (uint32_t row = 0; row < 3; ++row)
    for (uint32_t col = 0; col < 4; ++col)
      EXPECT_EQ(mesh.world->m[row][col], row == col ? 1.0f : 0.0f) << row << "," << col;
  // The frame rect relative to the client origin: 4 units of inset at the
  // sides and the top, 10 below for the tail.
  const IFrame* f = FrameLookup(frame);
  const FrameRect r{f->rect.frame.x0 - f->rect.client.x0, f->rect.frame.y0 - f->rect.client.y0,
                    f->rect.frame.x1 - f->rect.client.x0, f->rect.frame.y1 - f->rect.client.y0};
  EXPECT_FLOAT_EQ(r.x0, -4);
  EXPECT_FLOAT_EQ(r.y0, -10);
  // The tail's two columns are 8 apart, centred on the speaker's x.
  const AtAvoid* bubble = AtAvoidFind(frame);
  const float speaker = bubble->anchor.x - bubble->origin.x + r.x0;
  const float xs[6] = {r.x0, r.x0 + 4, speaker - 4, speaker + 4, r.x1 - 4, r.x1};
  const float ys[4] = {r.y1, r.y1 - 4, r.y0 + 10, r.y0};
  const float us[6] = {0, 1 / 16.0f, 7 / 16.0f, 9 / 16.0f, 15 / 16.0f, 1};
  const float vs[4] = {0, 1 / 16.0f, 27 / 32.0f, 1};
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t col = 0; col < 6; ++col) {
      const float* v = mesh.vertices + 5 * (row * 6 + col);
      EXPECT_FLOAT_EQ(v[0], xs[col]) << row << "," << col;
      EXPECT_FLOAT_EQ(v[1], ys[row]) << row << "," << col;
      EXPECT_EQ(v[2], 0.0f);
      EXPECT_FLOAT_EQ(v[3], us[col]) << row << "," << col;
      EXPECT_FLOAT_EQ(v[4], vs[row]) << row << "," << col;
    }
  // Two triangles per cell of the 5 x 3 grid, the first and last cells.
  const uint16_t first[6] = {0, 1, 6, 6, 1, 7}, last[6] = {16, 17, 22, 22, 17, 23};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(mesh.indices[i], first[i]);
    EXPECT_EQ(mesh.indices[84 + i], last[i]);
  }
  EXPECT_FALSE(f->content.layers[FRAME_LAYER_TEXT].Empty());

  // The alpha follows the frame's opacity (the paint takes it rounded down,
  // the frame's content then applies its own rounding to every model).
  FrameSetOpacity(frame, 0.5f);
  FrameInvalidate(frame);
  FrContentUpdate(0);
  const uint32_t half = BackgroundMesh(frame).color;
  EXPECT_EQ(half & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_NEAR(double(half >> 24), 127.5, 1);
}

}  // namespace
