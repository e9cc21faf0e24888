// The fixture of the character model tests: the model fixture's recording
// device, archive and interactive context, models written with chosen
// sequences, and the player composite data of a race-0, profession-1 player
// whose skeleton carries the test's sequences.
#pragma once

#include <vector>

#include "engine/model/mdlmodel_fixture.h"
#include "krz/ui/char/uichar_testfakes.h"

class UiCharModelFixture : public MdlBuiltModelFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A skeleton whose sequences have these ids and lengths (seconds).
  static MdlTestExpandedSkeleton SkeletonWith(const std::vector<std::pair<uint32_t, float>>& seqs);
  // A loaded file-id model (one triangle with one material) whose skeleton
  // has the sequences.
  HModel Make(uint32_t id, const std::vector<std::pair<uint32_t, float>>& seqs);
  // The bytes of such a model file.
  static MdlBytes ModelFile(const std::vector<std::pair<uint32_t, float>>& seqs);
  // The id of the sequence the model plays, and its play flags.
  uint32_t PlayingId(HModel model) const;
  uint32_t PlayingFlags(HModel model) const;
  // Writes the composite data and the model files of a player whose skeleton
  // has the sequences and an action point kLinkPoint (the composite test
  // player: the composite update composes it); the appearance word of that
  // player.
  uint32_t LoadPlayer(const std::vector<std::pair<uint32_t, float>>& seqs);

  // The player's files, its texture (never written: textures count as
  // ready) and its link point.
  static constexpr uint32_t kSkeleton = 0x7200, kParts = 0x7210, kTexture = 0x7250,
                            kLinkPoint = 0x5A;
};
