// The fake account of the character screen tests: character records put into
// the connection API's list, summaries from UiChSummary, the mission client's
// map records replaced, and the UI controls fixture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krz/net/cli/gcapi.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/controls/uictl_testutil.h"

class UiChAccountFixture : public UiCtlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A listed character with the summary's packed bytes (or these bytes).
  static GcCharacter* AddCharacter(const std::u16string& name, const UiChSummary& summary);
  static GcCharacter* AddCharacterBytes(const std::u16string& name,
                                        const std::vector<uint8_t>& bytes);
  // A summary of an older version: it reads, converted.
  static std::vector<uint8_t> ConvertedSummary();
  // The account's feature counts ({feature, count} pairs).
  static void SetFeatures(const std::vector<std::pair<uint16_t, uint16_t>>& features);
  // The map record's name text.
  void SetMapName(unsigned map, uint32_t text);
  // The coded text of a text control, as a string.
  static std::u16string Coded(FrameId text);
  static std::u16string CodedOf(const wchar* coded) { return coded ? coded : u""; }

  std::vector<uint8_t> m_maps;
};
