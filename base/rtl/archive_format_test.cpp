#include "base/rtl/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/rtl/archive_testutil.h"

namespace {

void Put(std::vector<uint8_t>& v, size_t at, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) v[at++] = b;
}

// A fresh archive after its first commit, written down byte by byte: the 32-byte
// header, then at offset 512 a table of 16 entries, generation 1.
std::vector<uint8_t> FreshArchiveImage() {
  std::vector<uint8_t> v(512 + 384, 0);
  Put(v, 0, {'3', 'Z', 'T', 0x1A, 32, 0, 0, 0, 0x00, 0x02, 0, 0, 0xDE, 0xFF, 0x90, 0xF1});
  Put(v, 16, {0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0, 0});
  // Descriptor: "Mft" 0x1A, generation 1, 0, 16 entries, 0.
  Put(v, 512, {'M', 'f', 't', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0});
  // Entry 1, the header: offset 0, 32 bytes, flags 3.
  Put(v, 512 + 24, {0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 3, 0});
  // Entry 2, the empty directory: flags 3, CRC 0.
  Put(v, 512 + 48 + 14, {3});
  // Entry 3, the table itself: offset 512, 384 bytes, flags 3, its CRC.
  Put(v, 512 + 72, {0x00, 0x02, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 3, 0});
  Put(v, 512 + 72 + 20, {0x9F, 0x70, 0x86, 0x33});
  return v;
}

TEST(ArchiveFormat, FreshArchiveIsByteExact) {
  TestArchive a;
  ASSERT_TRUE(a.Open());
  a.disk.Pump();
  EXPECT_EQ(a.disk.Image(), FreshArchiveImage());
  EXPECT_EQ(a.mgr->generation, 1u);
  EXPECT_EQ(a.mgr->header.flags, 0u);
  EXPECT_EQ(a.mgr->writeState, uint32_t(STATE_READY));
  // The known CRCs agree with the CRC functions.
  std::vector<uint8_t> v = FreshArchiveImage();
  EXPECT_EQ(ArchiveHeaderCrc(v.data()), 0xF190FFDEu);
  EXPECT_EQ(ArchiveTableCrc(v.data() + 512, 384), 0x3386709Fu);
  EXPECT_TRUE(ArchiveHeaderIsValid(v.data()));
}

TEST(ArchiveFormat, FieldsRoundTrip) {
  ArchiveEntry e = {0x123456789ABCDE00ull, 0xA1B2C3D4, 0x0102, 3, 0xFE, 0x11223344, 0x55667788};
  uint8_t raw[ARCHIVE_ENTRY_BYTES];
  ArchiveEntryEncode(e, raw);
  const uint8_t expected[24] = {0x00, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1,
                                0x02, 0x01, 0x03, 0xFE, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  EXPECT_EQ(memcmp(raw, expected, 24), 0);
  ArchiveEntry back = ArchiveEntryDecode(raw);
  EXPECT_EQ(back.offset, e.offset);
  EXPECT_EQ(back.bytes, e.bytes);
  EXPECT_EQ(back.extra, e.extra);
  EXPECT_EQ(back.flags, e.flags);
  EXPECT_EQ(back.stream, e.stream);
  EXPECT_EQ(back.next, e.next);
  EXPECT_EQ(back.crc, e.crc);

  uint8_t d[ARCHIVE_ENTRY_BYTES];
  ArchiveDescriptorEncode(ArchiveDescriptorMake(0xFFFFFFFF, 17), d);
  EXPECT_TRUE(ArchiveDescriptorIsCandidate(d));
  EXPECT_EQ(ArchiveDescriptorDecode(d).generation, 0xFFFFFFFFu);
  d[8] = 1;
  EXPECT_FALSE(ArchiveDescriptorIsCandidate(d));

  uint8_t r[8];
  ArchiveDirRecordEncode({0x01020304, 16}, r);
  const uint8_t er[8] = {4, 3, 2, 1, 16, 0, 0, 0};
  EXPECT_EQ(memcmp(r, er, 8), 0);
}

TEST(ArchiveFormat, HeaderChecks) {
  std::vector<uint8_t> v = FreshArchiveImage();
  struct Case {
    size_t at;
    uint8_t value;
    bool valid;
  } cases[] = {
      {0, '2', false},    // another program's signature
      {4, 31, false},     // header size below 32
      {4, 64, false},     // CRC no longer matches
      {9, 0x03, false},   // block size not a power of two
      {12, 0xDF, false},  // CRC
      {20, 1, true},      // the in-place part is not covered by the CRC
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> h(v.begin(), v.begin() + 32);
    h[c.at] = c.value;
    EXPECT_EQ(ArchiveHeaderIsValid(h.data()), c.valid) << c.at;
  }
  for (uint32_t bs : {1u, 2u, 4096u, 65536u, 131072u}) {
    ArchiveHeader hd = ArchiveHeaderMake(bs);
    uint8_t raw[32];
    ArchiveHeaderEncode(hd, raw);
    EXPECT_EQ(ArchiveHeaderIsValid(raw), bs <= 65536) << bs;
  }
}

TEST(ArchiveFormat, Trailers) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    bool hasSize;
    uint32_t size;
  } cases[] = {
      {{}, true, false, 0},
      {{8, 0, 0x01, 0x80, 100, 0, 0, 0}, true, true, 100},
      {{4, 0, 0x05, 0x00, 8, 0, 0x01, 0x80, 7, 0, 0, 0}, true, true, 7},  // optional record skipped
      {{4, 0, 0x02, 0x80}, false, false, 0},                            // unknown required record
      {{12, 0, 0x01, 0x80, 1, 0, 0, 0, 0, 0, 0, 0}, false, false, 0},   // size record of 12 bytes
      {{2, 0, 0x05, 0x00}, false, false, 0},                            // shorter than its head
      {{0, 0, 0x05, 0x00}, false, false, 0},                            // would never advance
      {{8, 0, 0x01, 0x80, 1, 0, 0, 0, 9}, false, false, 0},             // does not end exactly
      {{6, 0, 0x05, 0x00}, false, false, 0},                            // runs past the end
      {{1, 2, 3}, false, false, 0},                                     // tail of 3 bytes
  };
  for (size_t i = 0; i < arrsize(cases); ++i) {
    bool hasSize;
    uint32_t size;
    const Case& c = cases[i];
    EXPECT_EQ(ArchiveParseTrailer(c.bytes.data(), uint32_t(c.bytes.size()), &hasSize, &size), c.ok)
        << i;
    if (c.ok) {
      EXPECT_EQ(hasSize, c.hasSize) << i;
      EXPECT_EQ(size, c.size) << i;
    }
  }
  uint8_t rec[8];
  ArchiveEncodeSizeTrailer(0x01020304, rec);
  const uint8_t expected[8] = {8, 0, 1, 0x80, 4, 3, 2, 1};
  EXPECT_EQ(memcmp(rec, expected, 8), 0);
}

}  // namespace
