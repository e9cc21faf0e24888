// The decoder's stream handling on hand-made bytes: the header search and its
// limit, the CRC word, destinations too small, truncated and spliced frames,
// mono frames among stereo ones, reopening, the reservoir, and the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "engine/sound/mp3/mp3internal.h"
#include "engine/sound/mp3/mp3testutil.h"
#include "engine/sound/mp3/testlib/mp3signal.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "testing/testdir.h"

namespace {

// FF FB 90 00: MPEG-1 Layer III, no CRC, 128 kbit/s, 44100 Hz, stereo: a
// 417-byte frame whose zero side information and main data decode to silence.
std::vector<uint8_t> ZeroFrame() {
  std::vector<uint8_t> frame(417, 0);
  frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x00;
  return frame;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A writer stream of loud-ish random frames at one rate and mode.
std::vector<uint8_t> Stream(uint32_t seed, int rate, int mode, int frames, bool crc = false) {
  Mp3GenOptions o;
  o.sampleRate = rate;
  o.mode = mode;
  o.crc = crc;
  return Mp3GenStream(seed, o, frames);
}

class Mp3Test : public ::testing::Test {
 protected:
  void SetUp() override { Mp3Startup(); }
  std::unique_ptr<Mp3Decoder> m_state = std::make_unique<Mp3Decoder>();
};

TEST_F(Mp3Test, ZeroFrameYieldsSilence) {
  const std::vector<uint8_t> frame = ZeroFrame();
  WAVEFORMATEX format;
  ASSERT_EQ(Mp3Open(m_state.get(), frame.data(), int(frame.size()), &format), 1);
  EXPECT_EQ(format.wFormatTag, 1);
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(format.nAvgBytesPerSec, 44100u * 4);
  EXPECT_EQ(format.nBlockAlign, 4);
  EXPECT_EQ(format.wBitsPerSample, 16);
  EXPECT_EQ(m_state->frameBytes, 417);
  std::vector<uint8_t> out(8000, 0xAA);
  uint8_t* dst = out.data();
  int room = int(out.size());
  ASSERT_EQ(Mp3Decode(m_state.get(), &dst, &room), 1);
  EXPECT_EQ(dst - out.data(), 4608);
  EXPECT_EQ(room, 8000 - 4608);
  for (int i = 0; i < 4608; ++i) ASSERT_EQ(out[size_t(i)], 0) << i;
  EXPECT_EQ(out[4608], 0xAA);
  EXPECT_EQ(Mp3Decode(m_state.get(), &dst, &room), 0);
}

// The reserved version code (version bit 0 with ID 1) decodes as MPEG-1.
TEST_F(Mp3Test, ReservedVersionDecodesAsMpeg1) {
  std::vector<uint8_t> frame = ZeroFrame();
  frame[1] = 0xEB;
  WAVEFORMATEX format;
  ASSERT_EQ(Mp3Open(m_state.get(), frame.data(), int(frame.size()), &format), 1);
  EXPECT_EQ(format.nSamplesPerSec, 44100u);
  EXPECT_EQ(m_state->granules, 2);
  std::vector<uint8_t> out(4608);
  uint8_t* dst = out.data();
  int room = 4608;
  EXPECT_EQ(Mp3Decode(m_state.get(), &dst, &room), 1);
  EXPECT_EQ(room, 0);
}

TEST_F(Mp3Test, HeaderSearchLimit) {
  const std::vector<uint8_t> frame = ZeroFrame();
  for (int garbage : {0, 1, 4093, 4094, 5000}) {
    std::vector<uint8_t> bytes = frame;
    bytes.insert(bytes.begin(), size_t(garbage), uint8_t(0));
    EXPECT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), garbage <= 4093 ? 1 : 0)
        << garbage;
  }
  // Invalid candidates (layer I, bit-rate index 15, sampling index 3) are
  // passed over byte by byte.
  const std::vector<uint8_t> invalid = {0xFF, 0xFF, 0x90, 0x00, 0xFF, 0xFB, 0xF0, 0x00,
                                        0xFF, 0xFB, 0x9C, 0x00};
  const std::vector<uint8_t> bytes = Concat({invalid, frame});
  ASSERT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), 1);
  EXPECT_EQ(m_state->readPos, int(invalid.size()) + 4 + 32);
  EXPECT_EQ(Mp3Open(m_state.get(), nullptr, 0, nullptr), 0);
}

TEST_F(Mp3Test, CrcWordIsSkipped) {
  const std::vector<uint8_t> plain = Stream(7, 44100, 1, 6, false);
  const std::vector<uint8_t> crc = Stream(7, 44100, 1, 6, true);
  ASSERT_NE(plain, crc);
  const Mp3TestDecoded a = Mp3TestDecodeAll(plain), b = Mp3TestDecodeAll(crc);
  EXPECT_EQ(a.frames, 6);
  EXPECT_EQ(a.pcm, b.pcm);
  // A damaged CRC word changes nothing.
  std::vector<uint8_t> damaged = crc;
  damaged[4] ^= 0xFF;
  EXPECT_EQ(Mp3TestDecodeAll(damaged).pcm, b.pcm);
}

TEST_F(Mp3Test, DestinationTooSmall) {
  const std::vector<uint8_t> bytes = Stream(11, 44100, 0, 4);
  const Mp3TestDecoded whole = Mp3TestDecodeAll(bytes);
  ASSERT_EQ(whole.frames, 4);
  ASSERT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), 1);
  std::vector<uint8_t> out(4608);
  uint8_t* dst = out.data();
  int room = 4607;
  EXPECT_EQ(Mp3Decode(m_state.get(), &dst, &room), -2);
  EXPECT_EQ(dst, out.data());
  EXPECT_EQ(room, 4607);
  room = 4608;
  ASSERT_EQ(Mp3Decode(m_state.get(), &dst, &room), 1);
  EXPECT_EQ(room, 0);
  EXPECT_EQ(memcmp(out.data(), whole.pcm.data() + 2304, 4608), 0);
}

TEST_F(Mp3Test, TruncatedLastFrameYieldsFullFrame) {
  const std::vector<uint8_t> whole = Stream(12, 44100, 0, 3);
  ASSERT_GT(whole.size(), 200u);
  const std::vector<uint8_t> bytes(whole.begin(), whole.end() - 200);
  const Mp3TestDecoded d = Mp3TestDecodeAll(bytes);
  EXPECT_EQ(d.frames, 3);
  EXPECT_EQ(d.pcm.size(), 3u * 2304);
}

TEST_F(Mp3Test, SplicedFrameOfAnotherRateIsSkipped) {
  Mp3Writer a, b;
  const std::vector<uint8_t> first = Stream(13, 44100, 0, 2);
  const std::vector<uint8_t> other = Stream(14, 48000, 0, 1);
  // Frames without reservoir use, so the splice leaves the main data intact.
  const std::vector<uint8_t> bytes = Concat({first, other, first});
  const Mp3TestDecoded d = Mp3TestDecodeAll(bytes);
  EXPECT_EQ(d.frames, 4);
  EXPECT_EQ(d.rate, 44100);
}

TEST_F(Mp3Test, MonoFrameAmongStereo) {
  const std::vector<uint8_t> stereo = Stream(15, 44100, 0, 2);
  const std::vector<uint8_t> mono = Stream(16, 44100, 3, 1);
  const std::vector<uint8_t> bytes = Concat({stereo, mono, stereo});
  ASSERT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), 1);
  std::vector<uint8_t> out(4608);
  std::vector<int> sizes;
  for (;;) {
    uint8_t* dst = out.data();
    int room = 4608;
    if (Mp3Decode(m_state.get(), &dst, &room) != 1) break;
    sizes.push_back(int(dst - out.data()));
  }
  EXPECT_EQ(sizes, (std::vector<int>{4608, 4608, 2304, 4608, 4608}));
}

TEST_F(Mp3Test, ReopeningRestartsIdentically) {
  const std::vector<uint8_t> bytes = Stream(17, 44100, 1, 8);
  const Mp3TestDecoded a = Mp3TestDecodeAll(bytes);
  const Mp3TestDecoded b = Mp3TestDecodeAll(bytes);
  ASSERT_EQ(a.frames, 8);
  EXPECT_EQ(a.pcm, b.pcm);
  // Reopening a state half-way through.
  ASSERT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), 1);
  std::vector<uint8_t> out(4608);
  uint8_t* dst = out.data();
  int room = 4608;
  ASSERT_EQ(Mp3Decode(m_state.get(), &dst, &room), 1);
  ASSERT_EQ(Mp3Open(m_state.get(), bytes.data(), int(bytes.size()), nullptr), 1);
  dst = out.data();
  room = 4608;
  ASSERT_EQ(Mp3Decode(m_state.get(), &dst, &room), 1);
  EXPECT_EQ(memcmp(out.data(), a.pcm.data(), 4608), 0);
}

TEST_F(Mp3Test, FrameBytes) {
  EXPECT_EQ(Mp3GetFrameBytes(22050, 2, 2), 2304);
  EXPECT_EQ(Mp3GetFrameBytes(44100, 1, 2), 2304);
  EXPECT_EQ(Mp3GetFrameBytes(32000, 2, 2), 4608);
  EXPECT_EQ(Mp3GetFrameBytes(8000, 1, 2), 1152);
}

// A stream cut out of a longer one: its first frame borrows from a reservoir
// that is not there. It is skipped and the frames after it decode as in the
// whole stream.
TEST_F(Mp3Test, FirstFrameBorrowingFromReservoir) {
  Mp3Writer writer;
  std::vector<size_t> starts;
  for (int i = 0; i < 5; ++i) {
    Mp3WriterFrame f;
    f.mode = 3;
    f.bitRateIndex = 9;
    Mp3WriterChannel& c = f.gr[0][0];
    c.info.global_gain = 150;
    // Frame 1 uses little of its space, frame 2 borrows what is left.
    const int lines = i == 2 ? 400 : 20;
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < lines; ++k) f.gr[g][0].values[k] = (k * 7 + i) % 9 - 4;
    for (int g = 0; g < 2; ++g) f.gr[g][0].info.global_gain = 150;
    ASSERT_TRUE(writer.Write(f));
    starts.push_back(writer.LastFrameStart());
    if (i == 2) {
      EXPECT_GE(writer.LastMainDataBegin(), 300);
    }
  }
  const std::vector<uint8_t>& whole = writer.Bytes();
  const Mp3TestDecoded all = Mp3TestDecodeAll(whole);
  ASSERT_EQ(all.frames, 5);
  const std::vector<uint8_t> cut(whole.begin() + long(starts[2]), whole.end());
  const Mp3TestDecoded part = Mp3TestDecodeAll(cut);
  EXPECT_TRUE(part.opened);
  ASSERT_EQ(part.frames, 2);
  // The filterbank starts afresh at frame 3; a granule later its overlap and
  // banks hold what the whole stream's do, so frame 4 decodes identically.
  ASSERT_EQ(part.pcm.size(), 2u * 1152);
  EXPECT_TRUE(std::equal(part.pcm.begin() + 1152, part.pcm.end(), all.pcm.begin() + 4 * 1152));
  EXPECT_FALSE(std::equal(part.pcm.begin(), part.pcm.begin() + 1152, all.pcm.begin() + 3 * 1152));
}

TEST_F(Mp3Test, EveryCodeDecodesThroughLookupAndTree) {
  for (int slot = 1; slot < MP3_HUFF_SLOTS; ++slot) {
    if (!kMp3HuffSlots[slot].codes) continue;
    int codes = 0;
    for (const uint8_t* r = kMp3HuffSlots[slot].codes; r[0] != MP3_HUFF_END; r += 5, ++codes) {
      const int length = r[2];
      const uint32_t code = uint32_t(r[3]) | uint32_t(r[4]) << 8;
      const int drop = length > 16 ? length - 16 : 0;
      // The code in a buffer, first bit first, followed by ones.
      uint8_t buffer[8];
      memset(buffer, 0xFF, sizeof(buffer));
      for (int t = 0; t < length; ++t) {
        const int bit = t < drop ? 0 : int((code >> (t - drop)) & 1);
        if (!bit) buffer[t / 8] &= uint8_t(~(0x80 >> (t % 8)));
      }
      const uint32_t peek = Mp3PeekBits8(buffer, 8, 0);
      if (length <= 8) {
        EXPECT_EQ(g_mp3.lookupLength[slot][peek], length);
        EXPECT_EQ(g_mp3.lookupValue[slot][peek], r[0] + 16 * r[1]);
      } else {
        EXPECT_GT(g_mp3.lookupLength[slot][peek], 8);
      }
      int node = 0, pos = 0;
      while (g_mp3.tree[slot][node].x == MP3_TREE_INNER && pos < 32)
        node = g_mp3.tree[slot][node].child[Mp3GetBits(buffer, 8, &pos, 1)];
      EXPECT_EQ(pos, length) << slot;
      EXPECT_EQ(g_mp3.tree[slot][node].x, r[0]) << slot;
      EXPECT_EQ(g_mp3.tree[slot][node].y, r[1]) << slot;
    }
    EXPECT_GT(codes, 0);
  }
}

TEST(Mp3Bits, ReadsPastTheEndAsZeros) {
  const uint8_t buffer[2] = {0xA5, 0xFF};
  int pos = 4;
  EXPECT_EQ(Mp3GetBits(buffer, 2, &pos, 8), 0x5Fu);
  EXPECT_EQ(Mp3GetBits(buffer, 2, &pos, 8), 0xF0u);
  EXPECT_EQ(Mp3GetBits(buffer, 2, &pos, 20), 0u);
  EXPECT_EQ(pos, 40);
  EXPECT_EQ(Mp3PeekBits8(buffer, 2, 12), 0xF0u);
}

}  // namespace

// Writes the fuzz target's seeds: small writer streams of every version and
// mode, and small encoder streams, each after a first byte of destination sizes.
TEST(Mp3FuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  auto write = [&](const std::string& name, uint8_t sizes, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputc(sizes, file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  int n = 0;
  for (int rate : {44100, 22050, 8000})
    for (int mode : {1, 3}) {
      Mp3GenOptions o;
      o.sampleRate = rate;
      o.mode = mode;
      o.crc = n % 2 == 1;
      o.maxValue = 20;
      write("writer_" + std::to_string(rate) + "_" + std::to_string(mode), uint8_t(n * 37), Mp3GenStream(uint32_t(n + 1), o, 3));
      ++n;
    }
  if (Mp3EncoderPresent()) {
    const std::vector<int16_t> pcm = Mp3MakeSignal(Mp3Signal::Music, 22050, 2, 0.3, -3, 5);
    write("encoder_22050_joint", 0x11, Mp3Encode(pcm, 22050, 2, "-m j -b 48", TestDataDir()));
    const std::vector<int16_t> mono = Mp3MakeSignal(Mp3Signal::Noise, 11025, 1, 0.3, -3, 6);
    write("encoder_11025_mono", 0x80, Mp3Encode(mono, 11025, 1, "-b 24", TestDataDir()));
  }
}
