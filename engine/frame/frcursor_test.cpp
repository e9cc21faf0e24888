// The cursor part: the default image, the hardware cursor records, the show
// counter, the cursor in effect, the software cursor model and the drag frame,
// on a recording device that answers command 26 with or without a hardware
// cursor.
#include "engine/frame/frcursor.h"

#include "engine/frame/frinput_testutil.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/testlib/grrecorder.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kBlue = 0xFF0000FFu;

constexpr const char* kPicture[] = {
    "X...........", "XX..........", "XoX.........", "XooX........", "XoooX.......",
    "XooooX......", "XoooooX.....", "XooooooX....", "XoooooooX...", "XooooooooX..",
    "XoooooooooX.", "XooooooXXXXX", "XoooXooX....", "XooXXooX....", "XoX..XooX...",
    "XX...XooX...", "X.....XooX..", "......XooX..", ".......XooX.", ".......XooX.",
    "........XX..",
};

TEST(FrameCursorImage, TheDefaultImageDecodesToThePicture) {
  uint32_t pixels[32 * 32] = {};
  void* dest[1] = {pixels};
  const void* source[1] = {FrCursorGetDefaultImage()};
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, source, nullptr, GR_FORMAT_DXT1, nullptr,
         ImgDims{32, 32}, 1, 0, nullptr);
  for (unsigned y = 0; y < 32; ++y) {
    for (unsigned x = 0; x < 32; ++x) {
      char c = y < 21 && x < 12 ? kPicture[y][x] : '.';
      uint32_t expected = c == 'X' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
      uint32_t got = pixels[y * 32 + x];
      if (c == '.') got &= 0xFF000000u;  // transparent: only the alpha matters
      ASSERT_EQ(got, expected) << "at " << x << "," << y;
    }
  }
}

// Param: true on the hardware path (the adapter reports flag 0x40).
class FrameCursor : public FrameInputFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    GrDeviceResetInterfaceForTest();
    m_rec.adapters[0].flags = Hardware() ? 0x40 : 0;
    m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    GrDeviceSetCurrent(m_device);
    FrameInputFixture::SetUp();
    // Outside the frames no frame is under the mouse: the non-client cursor applies.
    FrameSetMouseFlags(m_root, 0, ~0u);
    Feed({MoveRec(1000, 700)});
    FrCursorUpdate();
    GrDeviceFlush(m_device);
    m_rec.Clear();
  }
  void TearDown() override {
    FrameInputFixture::TearDown();
    GrDeviceFlush(m_device);
    GrDeviceSetCurrent(nullptr);
    GrDeviceRelease(m_device);
    GrDeviceResetInterfaceForTest();
  }
  static bool Hardware() { return GetParam(); }
  // The cursor records since the last call: "<texture> <hot x>,<hot y>", the
  // texture named by the slot texture it matches ("none" for a removal).
  Lines Sent() {
    GrDeviceFlush(m_device);
    Lines lines;
    for (const GrRecord& r : m_rec.Records()) {
      if (r.type != DDI_CMD_SET_CURSOR) continue;
      std::string name = r.words.at(0) == DDI_INVALID_ID ? "none" : "t" + std::to_string(r.words[0]);
      lines.push_back(name + " " + std::to_string(int32_t(r.words.at(1))) + "," +
                      std::to_string(int32_t(r.words.at(2))));
    }
    m_rec.Clear();
    return lines;
  }
  static std::string Active() {
    FrCursorState state = FrCursorGetStateForTest();
    return "t" + std::to_string(FrTextureId(state.texture)) + " " + std::to_string(state.hotX) +
           "," + std::to_string(state.hotY);
  }

  CGrRecorder m_rec;
  HGrDevice m_device = nullptr;
};

TEST_P(FrameCursor, TheSoftwareCursorExistsOnlyWithoutAHardwareCursor) {
  EXPECT_EQ(FrCursorGetStateForTest().softwareModel != nullptr, !Hardware());
}

TEST_P(FrameCursor, RecordsGoOutOnlyForADirtySlotWhileTheCursorIsShown) {
  FrameId a = Placed("a", 0, 0, 100, 100);
  FrameSetCursor(a, 3);
  Feed({MoveRec(50, 50)});
  std::string cursor3 = Active();
  FrCursorUpdate();
  FrCursorUpdate();  // sent: no longer dirty
  if (!Hardware()) {
    EXPECT_EQ(Sent(), Lines{});
    FrameShowCursor(false);
    EXPECT_EQ(Sent(), Lines{});
    FrameShowCursor(true);
    return;
  }
  EXPECT_EQ(Sent(), Lines{cursor3});
  // Hide, hide, show: still hidden.
  FrameShowCursor(false);
  EXPECT_EQ(Sent(), Lines{"none 0,0"});
  FrameShowCursor(false);
  FrameShowCursor(true);
  FrCursorUpdate();
  EXPECT_EQ(Sent(), Lines{});
  EXPECT_EQ(FrCursorGetStateForTest().showCount, -1);
  // The second show sends it again at the next update.
  FrameShowCursor(true);
  EXPECT_EQ(Sent(), Lines{});
  FrCursorUpdate();
  EXPECT_EQ(Sent(), Lines{cursor3});
}

TEST_P(FrameCursor, TheMouseOverFramesCursorAppliesAndTheNonClientOneOutsideFrames) {
  // The system cursors share the default image: hot spots tell them apart.
  std::string dir = TestMakeDir("systemcursors");
  std::u16string art = FrWriteArt(dir, "edge.dds", ImgDims{32, 32}, 0xFF0000FF);
  FrameSetSystemCursor(FRAME_CURSOR_SIZE_WE, art.c_str(), 2, 2);
  FrameSetSystemCursor(FRAME_CURSOR_SIZE_NS, art.c_str(), 3, 3);
  FrameId a = Placed("a", 0, 0, 100, 100);
  std::string normal = Active();
  FrameSetCursor(a, 3);
  EXPECT_EQ(Active(), normal);  // the mouse is not over it
  Feed({MoveRec(50, 50)});
  std::string cursor3 = Active();
  EXPECT_NE(cursor3, normal);
  FrCursorUpdate();
  Feed({MoveRec(500, 500)});
  EXPECT_EQ(Active(), normal);
  FrCursorUpdate();
  if (Hardware()) {
    EXPECT_EQ(Sent(), (Lines{cursor3, normal}));
  }
  // A resize edge: the non-client elements choose cursor 2.
  FrCursorSetNonClientCursor(FRAME_CURSOR_SIZE_WE);
  EXPECT_EQ(FrCursorGetStateForTest().nonClientCursor, FRAME_CURSOR_SIZE_WE);
  std::string edge = Active();
  EXPECT_NE(edge, normal);
  FrCursorUpdate();
  if (Hardware()) {
    EXPECT_EQ(Sent(), Lines{edge});
  }
  // A slot made while the frame's cursor is in effect replaces system cursor 0 at once.
  FrameId b = Placed("b", 200, 0, 100, 100);
  Feed({MoveRec(250, 50)});
  EXPECT_EQ(Active(), normal);
  FrameSetCursor(b, 3);
  EXPECT_EQ(Active(), cursor3);
  // While a frame's cursor is in effect the non-client id waits.
  Feed({MoveRec(50, 50)});
  FrCursorSetNonClientCursor(FRAME_CURSOR_SIZE_NS);
  EXPECT_EQ(Active(), cursor3);
  FrCursorSetNonClientCursor(0);
}

TEST_P(FrameCursor, CursorArtTakesEffectAtOnceUntilTheNextMouseOverChange) {
  std::string dir = TestMakeDir("cursorart");
  std::u16string art = FrWriteArt(dir, "hand.dds", ImgDims{32, 32}, 0xFF00FF00);
  FrameId a = Placed("a", 0, 0, 100, 100);
  FrameId b = Placed("b", 200, 0, 100, 100);
  Feed({MoveRec(250, 50)});
  std::string normal = Active();
  FrameSetCursorArt(a, art.c_str(), 4, 6);
  std::string hand = Active();
  EXPECT_EQ(hand.substr(hand.find(' ')), " 4,6");
  FrCursorUpdate();
  if (Hardware()) {
    EXPECT_EQ(Sent(), Lines{hand});
  }
  Feed({MoveRec(255, 50)});  // no change of the mouse-over frame
  EXPECT_EQ(Active(), hand);
  Feed({MoveRec(500, 500), MoveRec(250, 50)});
  EXPECT_EQ(Active(), normal);
  Feed({MoveRec(50, 50)});
  EXPECT_EQ(Active(), hand);
  FrameClearCursor(a);
  EXPECT_EQ(Active(), normal);
  (void)b;
}

TEST_P(FrameCursor, AnImageOrTextureGoesIntoASlotMadeFromSystemCursorZeroKeepingItsHotSpot) {
  std::string dir = TestMakeDir("cursorimage");
  std::u16string normalArt = FrWriteArt(dir, "normal.dds", ImgDims{32, 32}, 0xFFFF0000);
  std::u16string image = FrWriteArt(dir, "image.dds", ImgDims{32, 32}, 0xFF00FF00);
  FrameSetSystemCursor(FRAME_CURSOR_NORMAL, normalArt.c_str(), 7, 8);
  FrameId a = Placed("a", 0, 0, 100, 100);
  Feed({MoveRec(50, 50)});
  std::string normal = Active();
  EXPECT_EQ(normal.substr(normal.find(' ')), " 7,8");
  FrameSetCursorImage(a, image.c_str());
  // The frame's new slot takes effect at once (its cursor was in effect) with
  // system cursor 0's hot spot, and an image of its own.
  std::string own = Active();
  EXPECT_EQ(own.substr(own.find(' ')), " 7,8");
  FrCursorUpdate();
  if (Hardware()) {
    EXPECT_EQ(Sent(), Lines{own});
  }
  HandleRec* texture = GrBuildColorTextureEx(&kBlue, 0);
  FrameSetCursorTexture(a, texture);
  HandleClose(texture);
  EXPECT_EQ(Active().substr(own.find(' ')), " 7,8");
  FrameClearCursor(a);
  EXPECT_EQ(Active(), normal);
}

TEST_P(FrameCursor, TheSoftwareModelIs32PixelsBeforeAndAfterAScreenSizeChange) {
  if (Hardware()) return;  // no model on the hardware path (checked above)
  auto side = [] {
    std::vector<FrVertex> v = FrModelVertices(FrCursorGetStateForTest().softwareModel);
    float x0 = v.at(0).x, x1 = v.at(0).x;
    for (const FrVertex& p : v) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    return (x1 - x0) / FrameGetPixelSize();
  };
  EXPECT_FLOAT_EQ(side(), 32.0f);
  FrameSetScreenSize(2048, 1536);
  FrCursorOnScreenSize();
  EXPECT_FLOAT_EQ(side(), 32.0f);
  FrameSetScreenSize(1024, 768);
  FrCursorOnScreenSize();
  GrMaterialRenderInfo info = FrModelMaterialInfo(FrCursorGetStateForTest().softwareModel);
  EXPECT_EQ(info.sortOrder, 11u);
  // Drawn only while shown.
  auto batches = [this] {
    GrDeviceFlush(m_device);
    unsigned n = 0;
    for (const GrRecord& r : m_rec.Records()) n += r.type == DDI_CMD_BATCH;
    m_rec.Clear();
    return n;
  };
  batches();
  FrCursorDraw(0);
  EXPECT_EQ(batches(), 1u);
  FrameShowCursor(false);
  FrCursorDraw(0);
  EXPECT_EQ(batches(), 0u);
  FrameShowCursor(true);
}

TEST_P(FrameCursor, TheDragFrameFollowsTheMouseIsNeverHitAndClosesWithTheDrag) {
  FrameId source = Placed("source", 0, 0, 100, 100);
  Feed({MoveRec(50, 50), DownRec(0, 50, 50, 1)});
  FrameDragStart(source, 0, 0, 1, nullptr, 0);
  FrameId drag = FrameCreateDragFrame(0, ProcD, 0, Vec2{20, 20}, Vec2{5, 5});
  m_names[drag] = "drag";
  FrRectLayoutPass();
  EXPECT_EQ(FrameGetChildCode(drag), FRAME_CODE_DRAG);
  Vec2 position, size, parent;
  uint32_t flags;
  FrameGetGeometry(drag, &position, &size, &parent, &flags);
  EXPECT_EQ(position.x, 45);
  EXPECT_EQ(position.y, 45);
  Feed({MoveRec(60, 70, 1)});
  FrRectLayoutPass();
  FrameGetGeometry(drag, &position, &size, &parent, &flags);
  EXPECT_EQ(position.x, 55);
  EXPECT_EQ(position.y, 65);
  EXPECT_EQ(size.x, 20);
  // Never the mouse-over frame, never a drop target.
  EXPECT_EQ(FrameGetMouseOver(), source);
  FrameSetMouseFlags(drag, FRAME_MOUSE_FLAG_DROP, 0);
  FrameSetMouseFlags(drag, 0, ~0u);
  Log();
  Feed({UpRec(0, 60, 70, 0)});
  EXPECT_FALSE(FrameIsValid(drag));
  Lines log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "source m36 r0 k1"), log.end());
  for (const std::string& line : log) EXPECT_EQ(line.find("drag "), std::string::npos) << line;
}

TEST_P(FrameCursor, AReplayedPositionFarOutsideTheWindowLeavesTheDragFrameWhereItWas) {
  FrameId drag = FrameCreateDragFrame(0, ProcD, 0, Vec2{20, 20}, Vec2{5, 5});
  FrRectLayoutPass();
  Vec2 before, after, size, parent;
  uint32_t flags;
  FrameGetGeometry(drag, &before, &size, &parent, &flags);
  // Finite in the record, infinite in UI units.
  FrameEventRecord far = MoveRec(0, 0);
  far.words[2] = FloatBits(3e38f);
  Feed({far});
  FrRectLayoutPass();
  FrameGetGeometry(drag, &after, &size, &parent, &flags);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_TRUE(FrameDestroyDragFrame());
}

TEST_P(FrameCursor, ARefusedCloseForgetsTheDragFrame) {
  FrameId drag = FrameCreateDragFrame(0, ProcD, 0, Vec2{20, 20}, Vec2{0, 0});
  On('D', FRAME_MSG_QUERY_CLOSE, [](const FrameMsgHeader*, void*, void* reply) {
    *static_cast<uintptr_t*>(reply) = 1;
    return uintptr_t(0);
  });
  EXPECT_FALSE(FrameDestroyDragFrame());
  EXPECT_TRUE(FrameIsValid(drag));
  EXPECT_FALSE(FrCursorIsDragFrame(FrameLookup(drag)));
  EXPECT_FALSE(FrameDestroyDragFrame());  // nothing left to close
  On('D', FRAME_MSG_QUERY_CLOSE, nullptr);
  // A new drag frame may be made now.
  FrameId second = FrameCreateDragFrame(0, ProcD, 0, Vec2{20, 20}, Vec2{0, 0});
  EXPECT_TRUE(FrameDestroyDragFrame());
  EXPECT_FALSE(FrameIsValid(second));
  FrameDestroy(drag);
}

TEST_P(FrameCursor, ArgumentChecksAreFatal) {
  FrameId a = F("a");
  EXPECT_ASSERTS(FrameSetCursor(a, FRAME_CURSORS), "cursor < arrsize(s_sysArt)");
  EXPECT_ASSERTS(FrameSetSystemCursor(FRAME_CURSORS, u"x", 0, 0), "cursor < FRAME_CURSORS");
  EXPECT_ASSERTS(FrameSetCursorImage(a, nullptr), "filename");
  EXPECT_ASSERTS(FrameSetCursorTexture(a, nullptr), "texture");
  FrameCreateDragFrame(0, ProcD, 0, Vec2{1, 1}, Vec2{0, 0});
  EXPECT_ASSERTS(FrameCreateDragFrame(0, ProcD, 0, Vec2{1, 1}, Vec2{0, 0}),
                 "frameProc && !s_dragFrame");
  FrameDestroyDragFrame();
}

INSTANTIATE_TEST_SUITE_P(Paths, FrameCursor, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Hardware" : "Software";
                         });

}  // namespace
