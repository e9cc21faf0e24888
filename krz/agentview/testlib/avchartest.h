// The character views' test fixture (tests only): the agent view fixture with
// three monster classes (1 plain, default level 7; 2 a henchman, level 9; 3
// found when dead, level 1), character views of them, notice and log readers,
// and models of given sequences (ids, lengths in seconds).
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/model.h"
#include "engine/model/mdlobject.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/agentview/testlib/avfxtest.h"
#include "krz/agentview/testlib/avtest.h"
#include "krz/char/charcli.h"

class AvCharTest : public AvTest {
 public:
  using CCharView = IAgentView::CCharView;

 protected:
  void SetUp() override {
    AvTest::SetUp();
    // Class 1: plain; class 2: henchman; default level 7 and 9.
    uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 7};
    uint32_t henchman[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0x10, 0, 0, 9};
    uint32_t deadFound[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0x8, 0, 0, 1};
    CharCliClassSetData(1, plain, u"plain");
    CharCliClassSetData(2, henchman, u"henchman");
    CharCliClassSetData(3, deadFound, u"found dead");
  }
  CCharView* AddChar(uint32_t agent, uint32_t classIndex = 1, uint32_t token = 0) {
    AddAgent(agent, 100.0f * agent, 0, token);
    AvCreateChar(agent, CHAR_CLASS_MONSTER_BASE + classIndex);
    CCharView* view = IAgentView::AvCharFind(agent);
    EXPECT_TRUE(view);
    return view;
  }
  std::vector<std::string> Fields(uint32_t id) {
    std::vector<std::string> out;
    for (const AvTestNotice& n : Notices())
      if (n.id == id) out.push_back(n.fields);
    return out;
  }
  bool Logged(const std::string& text) { return LogCount(text) > 0; }
  int LogCount(const std::string& text) {
    int count = 0;
    for (const std::string& line : Logs()) count += line.find(text) != std::string::npos;
    return count;
  }
  // A model (file id) of the sequences {id, seconds}, sorted by id as model
  // files keep them; closed at tear-down.
  HModel Model(uint32_t fileId, std::vector<std::pair<uint32_t, float>> sequences) {
    std::sort(sequences.begin(), sequences.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences = AvTestSequences(sequences);
    WriteStream(fileId, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
    static const float origin[3] = {0, 0, 0};
    HModel model = ModelCreate(IdPath(fileId).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    return model;
  }
  // Gives the view the model and its animation set (the model build's step).
  void GiveModel(CCharView* view, HModel model) {
    view->SetModel(model);
    view->TakeAnimSet();
  }
  void TearDown() override {
    for (HModel model : m_models) HandleCloseSafe(model);
    AvTest::TearDown();
  }
  std::vector<HModel> m_models;
};

