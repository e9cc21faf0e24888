/*
 * Prepares the surroundings for the agent text tests: a screen, a root frame, a view that records
 * select and hover notices, and a fixed transform that puts world points at known places. SetUp
 * starts the text module last; TearDown destroys the frames first, checks that no text is left and
 * only then shuts the module down.
 */
#include "krz/ui/game/agenttext/attest.h"

#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "krz/ui/game/agenttext/agenttext.h"
#include "krz/ui/game/agenttext/atavoid.h"
#include "krz/ui/game/agenttext/atbase.h"

std::vector<AtTestNotice> g_atTestNotices;

namespace {

uintptr_t NoticeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == AT_NOTICE_SELECT_AGENT) {
    const auto* select = static_cast<const UiMsgGameSelect*>(param);
    g_atTestNotices.push_back({hdr->msgId, select->flags, select->id});
    return 0;
  }
  if (hdr->msgId == AT_NOTICE_HOVER_AGENT) {
    // The value is carried in the pointer itself, so it must not be dereferenced.
    g_atTestNotices.push_back({hdr->msgId, uint32_t(reinterpret_cast<uintptr_t>(param)), 0});
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void AtTest::SetUp() {
  AvTest::SetUp();
  g_atTestNotices.clear();
  GrTransformResetForTest();
  GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
  SetViewDivisor(1);
  FrameSetScreenSize(1024, 768);
  // The map fixture may have made the root already.
  IFrame* root = FrRelationGetRoot();
  if (!root) {
    root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(root);
    m_ownRoot = true;
  }
  m_root = root->msg.m_id;
  m_view = FrameCreate(m_root, 0, 6, NoticeProc, 0, u"GmView");
  FrameSetRect(m_view, {0, 0}, {AT_TEST_VIEW_W, AT_TEST_VIEW_H});
  FrameRegisterMessage(m_view, AT_NOTICE_SELECT_AGENT);
  FrameRegisterMessage(m_view, AT_NOTICE_HOVER_AGENT);
  FrRectLayoutPass();
  AgentTextStartup();
}

void AtTest::TearDown() {
  if (m_view) FrameDestroy(m_view);
  // A root that existed before SetUp is left alone.
  if (m_ownRoot) {
    FrameDestroy(m_root);
    FrameReleaseIds();
  }
  EXPECT_EQ(AtAvoidGetCount(), 0u);
  AgentTextShutdown();
  GrTransformResetForTest();
  AvTest::TearDown();
}

// World point (50, 100) gives nx = 0.5 and ny = -0.5, hence (300, 75) in the view.
Vec2 AtTest::ExpectedAnchor(float wx, float wz) {
  const float nx = wx / 100, ny = -wz / 200;
  return {(nx + 1) / 2 * AT_TEST_VIEW_W, (ny + 1) / 2 * AT_TEST_VIEW_H};
}

// The factors 0.01 and -0.005 match the divisions in ExpectedAnchor, whose points hold for a
// divisor of 1.
void AtTest::SetViewDivisor(float w) {
  GrMatrix view{{{0.01f, 0, 0, 0}, {0, 0, -0.005f, 0}, {0, 0, 0, w}}, GR_MATRIX_SCALE};
  GrTransformSetTop(GR_TRANSFORM_VIEW, view);
}

void AtTest::Layout() {
  AtAvoidUpdateAll();
  FrRectLayoutPass();
}
