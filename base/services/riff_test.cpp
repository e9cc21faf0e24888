/*
 * Tests the chunk file calls on images built by hand. Header, Put32 and PutChunk assemble the
 * bytes of an image, ChunkText reads one chunk under a read lock, and Save returns the written
 * image for comparison. The parsing tests compare chunk contents, the reported size and the saved
 * bytes, so an error in the running total shows up as well. Rewriting and creating are checked
 * against expected images, and wrong use is checked in death tests.
 */
#include "base/services/riff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "testing/logcapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Header(uint8_t type = 3) { return {'f', 'f', 'z', 't', type}; }
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
// The claimed size can differ from the real one to make a broken chunk. The default ~0u means the
// real size, so that value itself cannot be claimed.
void PutChunk(Bytes* b, uint32_t id, const std::string& data, uint32_t claimed = ~0u) {
  Put32(b, id);
  Put32(b, claimed == ~0u ? uint32_t(data.size()) : claimed);
  b->insert(b->end(), data.begin(), data.end());
}
std::string ChunkText(HRiff riff, uint32_t id) {
  unsigned bytes;
  const void* data = RiffChunkLock(riff, id, &bytes);
  // Null comes without a lock, so there is nothing to release on this path.
  if (!data) return "<none>";
  // The text is copied before the unlock, so the result does not depend on the lock or the handle.
  std::string s(static_cast<const char*>(data), bytes);
  RiffChunkUnlock(riff, id);
  return s;
}
Bytes Save(HRiff riff) {
  TArray<uint8_t> out;
  RiffSave(riff, &out);
  return Bytes(out.begin(), out.end());
}

TEST(Riff, GetType) {
  // 8 is the highest valid type. The checks below step just past each limit: 4 bytes is one short
  // of a header, and 9 is the first type refused.
  Bytes h = Header(8);
  EXPECT_EQ(RiffGetType(5, h.data()), 8u);
  EXPECT_EQ(RiffGetType(4, h.data()), 0u);
  h[4] = 9;
  EXPECT_EQ(RiffGetType(5, h.data()), 0u);
  h[4] = 1;
  h[0] = 'F';
  EXPECT_EQ(RiffGetType(5, h.data()), 0u);
}

TEST(Riff, BadImagesGiveNullAndLog) {
  Bytes good = Header();
  Bytes other = Header();
  other[3] = 'x';
  Bytes type9 = Header(9);
  struct Case {
    // The "empty" and "short" cases use a good image with a smaller byte count, so only the size
    // can be the reason for refusal.
    const char* name;
    const Bytes* image;
    unsigned bytes;
  } cases[] = {{"empty", &good, 0}, {"short", &good, 4}, {"signature", &other, 5},
               {"type9", &type9, 5}};
  for (const Case& c : cases) {
    TestLogCapture log;
    EXPECT_EQ(RiffOpen(0, c.bytes, c.image->data()), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(u"Riff: not a chunk file")) << c.name;
  }
}

TEST(Riff, HeaderOnlyRoundTrips) {
  Bytes h = Header(2);
  HRiff riff = RiffOpen(0, unsigned(h.size()), h.data());
  ASSERT_TRUE(riff);
  EXPECT_EQ(RiffGetBytes(riff), 5u);
  EXPECT_EQ(RiffGetFileType(riff), 2u);
  EXPECT_EQ(Save(riff), h);
  HandleClose(riff);
}

TEST(Riff, ParsesChunksDropsZeroLengthAndTruncated) {
  struct Case {
    const char* name;
    Bytes image;
    std::vector<std::pair<uint32_t, std::string>> expect;  // present chunks, in order
    std::vector<uint32_t> absent;
  };
  std::vector<Case> cases;
  {
    // The empty chunk lies between two others, which shows that parsing goes on after it.
    Case c{"zero-length chunk", Header(), {{1, "ab"}, {2, "c"}}, {7}};
    PutChunk(&c.image, 1, "ab");
    PutChunk(&c.image, 7, "");
    PutChunk(&c.image, 2, "c");
    cases.push_back(c);
  }
  {
    Case c{"last chunk claims too much", Header(), {{1, "xyz"}}, {2, 3}};
    PutChunk(&c.image, 1, "xyz");
    // Claims 4 bytes where 3 follow, so the chunk is dropped whole and not shortened.
    PutChunk(&c.image, 2, "abc", 4);
    cases.push_back(c);
  }
  {
    Case c{"huge claimed size does not wrap", Header(), {{1, "q"}}, {2}};
    PutChunk(&c.image, 1, "q");
    // 0xFFFFFFF8 plus the 8 header bytes is 0 in 32 bits, so a check that added them would let
    // this chunk through.
    PutChunk(&c.image, 2, "abcdefgh", 0xFFFFFFF8u);
    cases.push_back(c);
  }
  {
    Case c{"trailing bytes short of a header", Header(), {{5, "hello"}}, {}};
    PutChunk(&c.image, 5, "hello");
    // Seven bytes are one short of a chunk header, so the loop stops without reading them.
    c.image.insert(c.image.end(), {1, 2, 3, 4, 5, 6, 7});
    cases.push_back(c);
  }
  {
    // The later data takes the place of the first chunk with that id. The size is 5 + 12 + 9 = 26,
    // with nothing left over from "old".
    Case c{"repeated id keeps the later data once", Header(), {{4, "new!"}, {9, "z"}}, {}};
    PutChunk(&c.image, 4, "old");
    PutChunk(&c.image, 9, "z");
    PutChunk(&c.image, 4, "new!");
    cases.push_back(c);
  }
  // Both ways of holding the image must give the same chunks.
  for (uint32_t inplace : {0u, uint32_t(RIFF_OPEN_INPLACE)}) {
    for (const Case& c : cases) {
      TestLogCapture log;
      HRiff riff = RiffOpen(inplace, unsigned(c.image.size()), c.image.data());
      ASSERT_TRUE(riff) << c.name;
      unsigned expectBytes = 5;
      // Rebuilt from the expected chunks alone, so what parsing dropped must also be missing from
      // the saved image.
      Bytes expectImage = Header();
      for (auto& [id, text] : c.expect) {
        EXPECT_EQ(ChunkText(riff, id), text) << c.name;
        expectBytes += 8 + unsigned(text.size());
        PutChunk(&expectImage, id, text);
      }
      for (uint32_t id : c.absent) EXPECT_EQ(ChunkText(riff, id), "<none>") << c.name;
      EXPECT_EQ(RiffGetBytes(riff), expectBytes) << c.name;
      EXPECT_EQ(Save(riff), expectImage) << c.name;
      HandleClose(riff);
    }
  }
  TestLogCapture log;
  HRiff riff = RiffOpen(0, unsigned(cases[0].image.size()), cases[0].image.data());
  EXPECT_TRUE(log.Contains(u"Riff: Discarding zero byte chunk 7"));
  HandleClose(riff);
}

TEST(Riff, RewriteAddAndEmptyChunk) {
  Bytes image = Header(1);
  PutChunk(&image, 3, "three");
  PutChunk(&image, 5, "five");
  PutChunk(&image, 6, "six");
  // The write flag given at opening is what allows existing chunks to be rewritten. The image is
  // copied, as the in-place flag is not set.
  HRiff riff = RiffOpen(RIFF_CREATE_WRITE, unsigned(image.size()), image.data());
  ASSERT_TRUE(riff);

  TArray<uint8_t>* buf = RiffChunkWriteBegin(riff, 5);
  for (char ch : std::string("FIVE-NEW")) buf->Add(uint8_t(ch));
  RiffChunkWriteEnd(riff, 5);
  buf = RiffChunkWriteBegin(riff, 10);
  buf->Add('t');
  RiffChunkWriteEnd(riff, 10);
  RiffChunkWriteBegin(riff, 6);  // emptied: leaves the saved image
  RiffChunkWriteEnd(riff, 6);
  EXPECT_EQ(ChunkText(riff, 6), "<none>");

  // A rewritten chunk keeps its place and a new one goes to the end. The size is 5 + 13 + 16 + 9 =
  // 43.
  Bytes expect = Header(1);
  PutChunk(&expect, 3, "three");
  PutChunk(&expect, 5, "FIVE-NEW");
  PutChunk(&expect, 10, "t");
  EXPECT_EQ(RiffGetBytes(riff), unsigned(expect.size()));
  EXPECT_EQ(Save(riff), expect);
  HandleClose(riff);
}

TEST(Riff, CreateAndSave) {
  HRiff riff = RiffCreate(4);
  EXPECT_EQ(RiffGetBytes(riff), 5u);
  TArray<uint8_t>* buf = RiffChunkWriteBegin(riff, 0x12345678);
  buf->Add(0xAA);
  buf->Add(0xBB);
  RiffChunkWriteEnd(riff, 0x12345678);
  // The id and the size are stored with the low byte first, whatever the byte order of the
  // machine.
  Bytes expect = {'f', 'f', 'z', 't', 4, 0x78, 0x56, 0x34, 0x12, 2, 0, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(Save(riff), expect);
  HandleClose(riff);
}

// Each statement runs in a child process that is expected to exit with code 1 at a failed
// assertion, so handles and locks left open there do not reach the other tests.
TEST(RiffDeathTest, Misuse) {
  Bytes image = Header(1);
  PutChunk(&image, 3, "three");
  // Types 0 and 9 lie just outside the valid range 1 to 8.
  EXPECT_EXIT(RiffCreate(0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(RiffCreate(9), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        HRiff riff = RiffOpen(0, unsigned(image.size()), image.data());
        RiffChunkWriteBegin(riff, 3);  // not opened for writing
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        HRiff riff = RiffOpen(RIFF_CREATE_WRITE, unsigned(image.size()), image.data());
        unsigned bytes;
        RiffChunkLock(riff, 3, &bytes);
        RiffChunkWriteBegin(riff, 3);  // read-locked
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        HRiff riff = RiffOpen(RIFF_CREATE_APPEND, unsigned(image.size()), image.data());
        RiffChunkWriteBegin(riff, 3);  // append may not rewrite
      },
      testing::ExitedWithCode(1), "");
  // The chunk exists but no lock was taken, so it is the check of the reader count that stops the
  // call.
  EXPECT_EXIT(
      {
        HRiff riff = RiffOpen(0, unsigned(image.size()), image.data());
        RiffChunkUnlock(riff, 3);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace
