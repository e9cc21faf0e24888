// The product control instance: which operation each frame message reaches
// and with what, the lower procedures' replies, what never reaches an
// operation, and the instance's lifetime (including a window that destroys
// itself from an operation).
#include "krz/ui/controls/uictlinstance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frameint.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

Lines g_log;
int g_live = 0;                         // probes alive
const UiCtlInstance* g_created = nullptr;    // the probe's address in OnCreate
const UiCtlInstance* g_destroyed = nullptr;  // and in OnDestroy
FrameMsgInsets g_lowerInsets{};         // written by the lower class on 19 when set
bool g_lowerWritesInsets = false;
uint32_t g_destroyOnChildCode = 0;      // the probe destroys its frame on this notification
uintptr_t g_queryCloseReply = 0;        // what OnQueryClose writes (0: nothing)

std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}
void Log(const char* name, const void* arg) { g_log.push_back(std::string(name) + " " + Hex(arg)); }

// The lower class of the probe window: logs what reaches it and answers
// 1000 + the message id.
uintptr_t LowerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId) g_log.push_back("lower " + std::to_string(hdr->msgId));
  if (hdr->msgId == FRAME_MSG_INSETS && g_lowerWritesInsets)
    *static_cast<FrameMsgInsets*>(reply) = g_lowerInsets;
  (void)param;
  return 1000 + hdr->msgId;
}

// A window whose operations log their names and arguments.
struct Probe : UiCtlInstance {
  Probe() { ++g_live; }
  ~Probe() override { --g_live; }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
      *static_cast<FrameClassInfo*>(param)->baseProc = LowerProc;
      return true;
    }
    if (hdr->msgId >= FRAME_MSG_EX) {
      g_log.push_back("hook " + std::to_string(hdr->msgId));
      *result = 77;
      return hdr->msgId == FRAME_MSG_EX;  // 71 and up: not handled
    }
    return false;
  }

  void OnRenderBegin(const FrameMsgRender* m) override { Log("OnRenderBegin", m); }
  void OnTick(const FrameMsgTick* m) override { Log("OnTick", m); }
  void OnDrawElement(const FrameDrawElementRecord* r) override { Log("OnDrawElement", r); }
  void OnKey(const FrameMsgChar* m) override { Log("OnKey", m); }
  void OnQueryClose(uintptr_t* reply) override {
    Log("OnQueryClose", reply);
    if (g_queryCloseReply) *reply = g_queryCloseReply;
  }
  void OnPaint(const FrameMsgPaint* m) override { Log("OnPaint", m); }
  void OnCreate(const uintptr_t* createParam) override {
    g_log.push_back("OnCreate " + std::to_string(*createParam) + " id " +
                    std::to_string(m_frameId != 0));
    g_created = this;
  }
  void OnDestroy() override {
    g_log.push_back("OnDestroy");
    g_destroyed = this;
  }
  void OnEnable(uintptr_t enabled) override { Log("OnEnable", reinterpret_cast<void*>(enabled)); }
  void OnGetInsets(FrameMsgInsets* insets) override {
    Log("OnGetInsets", insets);
    *insets = {1, 2, 3, 4};
  }
  void OnKeyCommand(const FrameMsgKey* m) override { Log("OnKeyCommand", m); }
  void OnKeyRemap() override { g_log.push_back("OnKeyRemap"); }
  void OnLanguageChange(const FrameMsgLanguage* m) override { Log("OnLanguageChange", m); }
  void OnMouseDown(const FrameMsgMouse* m) override { Log("OnMouseDown", m); }
  void OnMouseHover(uintptr_t over) override { Log("OnMouseHover", reinterpret_cast<void*>(over)); }
  void OnMouseMove(const FrameMsgMouse* m) override { Log("OnMouseMove", m); }
  void OnMouseUp(const FrameMsgMouse* m) override { Log("OnMouseUp", m); }
  void OnPostedData(const FrameMsgPostedData* m) override { Log("OnPostedData", m); }
  void OnChildNotify(const FrameNotifyRecord* r) override {
    Log("OnChildNotify", r);
    if (g_destroyOnChildCode && r->code == g_destroyOnChildCode) {
      FrameDestroy(m_frameId);
      return;  // the instance is gone
    }
  }
  void OnNotifySelf(const FrameNotifyRecord* r, uintptr_t* reply) override {
    Log("OnNotifySelf", r);
    Log("  reply", reply);
  }
  void OnMoved(const FrameMsgGeometry* m) override { Log("OnMoved", m); }
  void OnRender(const FrameMsgLayoutDone* m) override { Log("OnRender", m); }
  void OnCache(const FrameMsgDraw* m) override { Log("OnCache", m); }
  void OnShow(uintptr_t shown) override { Log("OnShow", reinterpret_cast<void*>(shown)); }
  void OnResized(const FrameMsgRemeasured* m) override { Log("OnResized", m); }
  void OnMeasure(const FrameMsgMeasure* m) override { Log("OnMeasure", m); }
  void OnDecodedText(const FrameMsgDecodedText* m) override { Log("OnDecodedText", m); }
  void OnTimer(const FrameMsgTimer* m) override { Log("OnTimer", m); }
};

// A window that overrides nothing.
struct Bare : UiCtlInstance {
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply, (void)result;
    if (hdr->msgId != FRAME_MSG_CLASS_INFO) return false;
    *static_cast<FrameClassInfo*>(param)->baseProc = LowerProc;
    return true;
  }
};

class UiCtlInstanceTest : public CtlViewFixture {
 protected:
  void SetUp() override {
    CtlViewFixture::SetUp();
    g_log.clear();
    g_lowerWritesInsets = false;
    g_destroyOnChildCode = 0;
    g_queryCloseReply = 0;
    g_created = g_destroyed = nullptr;
  }
  FrameId Probe_(uintptr_t createParam = 0) {
    FrameId id = Ctl("probe", UiCtlInstanceFrameProc<Probe>, 0, createParam, 10, 10, 100, 50);
    g_log.clear();
    return id;
  }
  // Sends any message to the frame's top class, as the frame system does.
  static uintptr_t Send(FrameId id, uint32_t msgId, void* param, void* reply) {
    return FrameLookup(id)->msg.Send(msgId, param, reply);
  }
};

// Each routed message reaches its operation with the argument the frame
// system passed (the record, the reply word or the plain flag), then the lower
// class, whose answer is the result.
TEST_F(UiCtlInstanceTest, RoutedMessagesReachTheirOperationThenTheLowerClass) {
  FrameId id = Probe_();
  alignas(16) char record[256] = {};  // stands for any message record
  void* rec = record;
  uintptr_t word = 0;
  struct Row {
    uint32_t msgId;
    const char* op;
    void* param;
    void* reply;
    const void* arg;  // what the operation must receive
  };
  const Row rows[] = {
      {FRAME_MSG_RENDER, "OnRenderBegin", rec, nullptr, rec},
      {FRAME_MSG_TICK, "OnTick", rec, nullptr, rec},
      {FRAME_MSG_DRAW_ELEMENT, "OnDrawElement", rec, nullptr, rec},
      {FRAME_MSG_CHAR, "OnKey", rec, nullptr, rec},
      {FRAME_MSG_QUERY_CLOSE, "OnQueryClose", nullptr, &word, &word},
      {FRAME_MSG_PAINT, "OnPaint", rec, nullptr, rec},
      {FRAME_MSG_ENABLE, "OnEnable", reinterpret_cast<void*>(uintptr_t(1)), nullptr,
       reinterpret_cast<void*>(uintptr_t(1))},
      {FRAME_MSG_INSETS, "OnGetInsets", nullptr, rec, rec},
      {FRAME_MSG_KEY_DOWN, "OnKeyCommand", rec, nullptr, rec},
      {FRAME_MSG_LANGUAGE, "OnLanguageChange", rec, nullptr, rec},
      {FRAME_MSG_MOUSE_DOWN, "OnMouseDown", rec, nullptr, rec},
      {FRAME_MSG_MOUSE_OVER, "OnMouseHover", reinterpret_cast<void*>(uintptr_t(1)), nullptr,
       reinterpret_cast<void*>(uintptr_t(1))},
      {FRAME_MSG_MOUSE_MOVE, "OnMouseMove", rec, nullptr, rec},
      {FRAME_MSG_MOUSE_UP, "OnMouseUp", rec, nullptr, rec},
      {FRAME_MSG_POSTED_DATA, "OnPostedData", rec, nullptr, rec},
      {FRAME_MSG_NOTIFY, "OnChildNotify", rec, nullptr, rec},
      {FRAME_MSG_GEOMETRY, "OnMoved", rec, nullptr, rec},
      {FRAME_MSG_LAYOUT_DONE, "OnRender", rec, nullptr, rec},
      {FRAME_MSG_DRAW, "OnCache", rec, nullptr, rec},
      {FRAME_MSG_SHOW, "OnShow", nullptr, nullptr, nullptr},
      {FRAME_MSG_REMEASURED, "OnResized", rec, nullptr, rec},
      {FRAME_MSG_MEASURE, "OnMeasure", rec, nullptr, rec},
      {FRAME_MSG_DECODED_TEXT, "OnDecodedText", rec, nullptr, rec},
      {FRAME_MSG_TIMER, "OnTimer", rec, nullptr, rec},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.op);
    g_log.clear();
    EXPECT_EQ(Send(id, row.msgId, row.param, row.reply), 1000u + row.msgId);
    EXPECT_EQ(g_log, (Lines{std::string(row.op) + " " + Hex(row.arg),
                            "lower " + std::to_string(row.msgId)}));
  }
  // No argument.
  g_log.clear();
  EXPECT_EQ(Send(id, FRAME_MSG_KEY_REMAP, nullptr, nullptr), 1000u + FRAME_MSG_KEY_REMAP);
  EXPECT_EQ(g_log, (Lines{"OnKeyRemap", "lower 63"}));
  // The record and the reply word.
  g_log.clear();
  EXPECT_EQ(Send(id, FRAME_MSG_NOTIFY_SELF, rec, &word), 1000u + FRAME_MSG_NOTIFY_SELF);
  EXPECT_EQ(g_log, (Lines{"OnNotifySelf " + Hex(rec), "  reply " + Hex(&word), "lower 47"}));
  // Create and destroy: the operations run, and the lower class gets each
  // once, from the frame system (9 bottom class first, 11 top class first).
  g_log.clear();
  FrameDestroy(id);  // first notifies itself (3, destroying)
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(Lines(g_log.end() - 2, g_log.end()), (Lines{"OnDestroy", "lower 11"}));
  g_log.clear();
  FrameId again = Ctl("probe", UiCtlInstanceFrameProc<Probe>, 0, 42, 10, 10, 100, 50);
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(g_log[0], "lower 9");
  EXPECT_EQ(g_log[1], "OnCreate 42 id 1");
  FrameDestroy(again);
}

// Frame messages without an operation and the window's class messages reach
// no operation; a class message does not reach the lower class either.
TEST_F(UiCtlInstanceTest, UnroutedMessagesOnlyReachTheLowerClass) {
  FrameId id = Probe_();
  FrameRegisterMessage(id, FRAME_MSG_MOUSE_OVER_FRAME);
  FrameMsgMouseOverFrame over{id, 0};
  for (uint32_t msgId : {FRAME_MSG_ACTIVATE, FRAME_MSG_CREATED, FRAME_MSG_FOCUS,
                         FRAME_MSG_MOUSE_OVER_FRAME, FRAME_MSG_SCREEN_SIZE}) {
    SCOPED_TRACE(msgId);
    g_log.clear();
    void* param = msgId == FRAME_MSG_MOUSE_OVER_FRAME ? &over : nullptr;
    EXPECT_EQ(Send(id, msgId, param, nullptr), 1000u + msgId);
    EXPECT_EQ(g_log, (Lines{"lower " + std::to_string(msgId)}));
  }
  // Class messages: the hook's answer, handled or not, and nothing below it.
  g_log.clear();
  EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX, nullptr, nullptr), 77u);
  EXPECT_EQ(FrameSendMessage(id, FRAME_MSG_EX + 1, nullptr, nullptr), 77u);
  EXPECT_EQ(g_log, (Lines{"hook 70", "hook 71"}));
  FrameDestroy(id);
}

// A window class that overrides nothing answers as its lower class does.
TEST_F(UiCtlInstanceTest, BareWindowAnswersAsTheLowerClass) {
  FrameId id = Ctl("bare", UiCtlInstanceFrameProc<Bare>, 0, 0, 10, 10, 100, 50);
  g_log.clear();
  FrameMsgInsets insets{};
  EXPECT_EQ(Send(id, FRAME_MSG_INSETS, nullptr, &insets), 1000u + FRAME_MSG_INSETS);
  EXPECT_EQ(Send(id, FRAME_MSG_ACTIVATE, nullptr, nullptr), 1000u + FRAME_MSG_ACTIVATE);
  EXPECT_EQ(g_log, (Lines{"lower 19", "lower 2"}));
  FrameDestroy(id);
}

TEST_F(UiCtlInstanceTest, QueryCloseReplyKeepsTheFrame) {
  FrameId id = Probe_();
  g_queryCloseReply = 1;
  FrameClose(id);
  EXPECT_TRUE(FrameIsValid(id));
  g_queryCloseReply = 0;
  FrameClose(id);
  EXPECT_FALSE(FrameIsValid(id));
  EXPECT_EQ(g_live, 0);
}

TEST_F(UiCtlInstanceTest, LowerClassWritesInsetsAfterTheOperation) {
  FrameId id = Probe_();
  FrameMsgInsets insets{};
  Send(id, FRAME_MSG_INSETS, nullptr, &insets);
  EXPECT_EQ(insets.left, 1);
  EXPECT_EQ(insets.top, 4);
  g_lowerWritesInsets = true;
  g_lowerInsets = {9, 8, 7, 6};
  Send(id, FRAME_MSG_INSETS, nullptr, &insets);
  EXPECT_EQ(insets.left, 9);
  EXPECT_EQ(insets.bottom, 8);
  EXPECT_EQ(insets.right, 7);
  EXPECT_EQ(insets.top, 6);
  FrameDestroy(id);
}

// A real notification: the child's own word reaches OnNotifySelf, the
// parent's OnChildNotify gets the record only.
TEST_F(UiCtlInstanceTest, NotificationsReachSelfWithReplyAndParentWithRecord) {
  FrameId parent = Probe_();
  FrameId child = Ctl("child", UiCtlInstanceFrameProc<Probe>, 0, 0, 0, 0, 20, 20, parent);
  g_log.clear();
  FrameNotifyParent(child, 6, 0, 0);
  ASSERT_EQ(g_log.size(), 5u);
  EXPECT_EQ(g_log[0].rfind("OnNotifySelf ", 0), 0u);
  EXPECT_EQ(g_log[1].rfind("  reply 0x", 0), 0u);
  EXPECT_EQ(g_log[2], "lower 47");
  EXPECT_EQ(g_log[3].rfind("OnChildNotify ", 0), 0u);
  EXPECT_EQ(g_log[4], "lower 46");
  FrameDestroy(parent);
}

TEST_F(UiCtlInstanceTest, InstanceKeepsItsAddressAndIsFreedOnDestroy) {
  FrameId id = Probe_();
  EXPECT_EQ(g_live, 1);
  Step(0.1f);  // layout, paint and whatever else reaches it
  ASSERT_TRUE(FrameIsValid(id));
  FrameDestroy(id);
  EXPECT_NE(g_created, nullptr);
  EXPECT_EQ(g_created, g_destroyed);
  EXPECT_EQ(g_live, 0);
}

// A window that destroys itself while handling a child's notification: the
// nested destruction frees the instance and nothing touches it afterwards
// (the sanitizer build reports any use after free).
TEST_F(UiCtlInstanceTest, WindowDestroyingItselfInChildNotifyEndsCleanly) {
  FrameId parent = Probe_();
  FrameId child = Ctl("child", CtlParentProc, 0, 0, 0, 0, 20, 20, parent);
  g_destroyOnChildCode = 7;
  FrameNotifyParent(child, 7, 0, 0);
  EXPECT_FALSE(FrameIsValid(parent));
  EXPECT_FALSE(FrameIsValid(child));
  EXPECT_EQ(g_live, 0);
  Step(0.1f);
}

TEST_F(UiCtlInstanceTest, SecondCreateAndStaleHeaderAreFatal) {
  uintptr_t word = 1;
  FrameMsgHeader create{1, FRAME_MSG_CREATE, &word, 0, 0, 0};
  uintptr_t createParam = 0;
  EXPECT_ASSERTS(UiCtlInstanceFrameProc<Probe>(&create, &createParam, nullptr), "!*hdr.param");
  // After message 11 the word is empty.
  FrameId id = Probe_();
  uintptr_t* stale = &FrameLookup(id)->msg.m_classes[1].param;
  EXPECT_NE(*stale, 0u);
  FrameDestroy(id);
  uintptr_t emptyWord = 0;
  FrameMsgHeader header{id, FRAME_MSG_PAINT, &emptyWord, 0, 0, 0};
  EXPECT_ASSERTS(UiCtlInstanceGet(&header), "ptr");
  header.param = nullptr;
  EXPECT_ASSERTS(UiCtlInstanceGet(&header), "hdr.param");
}

// Without an instance a message goes nowhere: class registration (no frame)
// and a message after destruction return 0 without reaching the lower class.
TEST_F(UiCtlInstanceTest, MessageWithoutInstanceGoesNowhere) {
  uintptr_t emptyWord = 0;
  FrameMsgHeader header{0, FRAME_MSG_CLASS_REGISTER, nullptr, 0, 0, 0};
  g_log.clear();
  EXPECT_EQ(UiCtlInstanceFrameProc<Probe>(&header, nullptr, nullptr), 0u);
  header = {1, FRAME_MSG_PAINT, &emptyWord, 0, 0, 0};
  EXPECT_EQ(UiCtlInstanceFrameProc<Probe>(&header, nullptr, nullptr), 0u);
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
