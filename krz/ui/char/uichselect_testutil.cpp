// The fake account of the character screen tests.
#include "krz/ui/char/uichselect_testutil.h"

#include <cstring>

#include "base/rtl/array.h"
#include "engine/controls/ctltext.h"
#include "krz/const/constdata.h"

// Fills the connection API's character list and features with made-up data, so the screens run
// without a server. SetUp logs out, then points the mission client table at m_maps, whose zeroed
// records SetMapName edits in place; the buffer must not be resized while that override stands.
// TearDown lifts the override before logging out.
void UiChAccountFixture::SetUp() {
  UiCtlFixture::SetUp();
  GcApiLogout();  // an empty character list and no features
  m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
}

void UiChAccountFixture::TearDown() {
  ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
  GcApiLogout();
  UiCtlFixture::TearDown();
}

GcCharacter* UiChAccountFixture::AddCharacterBytes(const std::u16string& name,
                                                    const std::vector<uint8_t>& bytes) {
  GcCharacter* c = GcApiEditCharacter(name.c_str());
  c->status = 0;
  // Keeps the full length even when the copy below is cut to the buffer's size.
  c->summaryBytes = uint32_t(bytes.size());
  memset(c->summary, 0, sizeof(c->summary));
  memcpy(c->summary, bytes.data(), std::min(bytes.size(), sizeof(c->summary)));
  // The bytes count up from the name's length: "Anna" gets 4 to 19, and names of equal length
  // share an id.
  for (unsigned k = 0; k < 16; ++k) c->id[k] = uint8_t(name.size() + k);
  return c;
}

GcCharacter* UiChAccountFixture::AddCharacter(const std::u16string& name,
                                              const UiChSummary& summary) {
  TArray<uint8_t> packed;
  summary.Pack(&packed);
  return AddCharacterBytes(name, std::vector<uint8_t>(packed.Data(), packed.Data() + packed.Count()));
}

std::vector<uint8_t> UiChAccountFixture::ConvertedSummary() {
  std::vector<uint8_t> b;
  auto put = [&b](uint32_t value, unsigned width) {
    for (unsigned n = 0; n < width; ++n) b.push_back(uint8_t(value >> (8 * n)));
  };
  // Version 3: map, tag, appearance, a dropped word, four zero words, no items.
  put(3, 2);
  put(7, 2);
  put(1, 4);
  put(0x42, 4);
  put(0, 4);
  for (unsigned i = 0; i < 4; ++i) put(0, 4);
  put(0, 1);
  put(0, 4);
  return b;
}

void UiChAccountFixture::SetFeatures(const std::vector<std::pair<uint16_t, uint16_t>>& features) {
  std::vector<uint8_t> pairs;
  for (auto [feature, count] : features)
    for (uint16_t v : {feature, count}) {
      // Low byte first: {1, 300} becomes 01 00 2C 01.
      pairs.push_back(uint8_t(v));
      pairs.push_back(uint8_t(v >> 8));
    }
  GcApiSetFeatures(pairs.data(), uint32_t(pairs.size()));
}

void UiChAccountFixture::SetMapName(unsigned map, uint32_t text) {
  memcpy(&m_maps[map * CONST_MISSION_CLIENT_BYTES + 4 * 29], &text, 4);
}

std::u16string UiChAccountFixture::Coded(FrameId text) {
  TArray<wchar> coded;
  CtlTextGetCodedText(text, &coded);
  // An empty array has no string to read, so it gives "".
  return coded.Count() ? std::u16string(coded.Data()) : u"";
}
