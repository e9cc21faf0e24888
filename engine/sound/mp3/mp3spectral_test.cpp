#include <gtest/gtest.h>
#include <mpg123.h>
#include "engine/sound/mp3/mp3internal.h"
#include "engine/sound/mp3/testlib/mp3signal.h"
#include "testing/testdir.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
std::vector<int16_t> DbgOracle(const std::vector<uint8_t>& bytes, int rate, int channels) {
  std::vector<int16_t> out; int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  mpg123_param(mh, MPG123_OUTSCALE, 0, 32767.0 / 32768.0);
  mpg123_format_none(mh);
  mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh); mpg123_feed(mh, bytes.data(), bytes.size());
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) { size_t done = 0; int r = mpg123_read(mh, buffer.data(), buffer.size(), &done);
    size_t at = out.size(); out.resize(at + done / 2); if (done) memcpy(out.data() + at, buffer.data(), done);
    if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
    if (r != MPG123_OK) break; }
  mpg123_delete(mh); return out;
}
TEST(Dbg, A) {
  Mp3Startup();
  const char* sig = getenv("DBG_SIG"); int rate = atoi(getenv("DBG_RATE")); int chn = atoi(getenv("DBG_CH"));
  std::vector<uint8_t> bytes;
  if (getenv("DBG_MODE")) { Mp3GenOptions o; o.sampleRate = rate; o.mode = atoi(getenv("DBG_MODE")); o.crc = o.mode == 2; o.silentEvery = 5; if (getenv("DBG_NOIS")) o.allowIntensity = false;
    bytes = Mp3GenStream(uint32_t(atoi(getenv("DBG_SEED"))), o, 12); chn = o.mode == 3 ? 1 : 2; } else {
  auto pcm = Mp3MakeSignal(Mp3Signal(atoi(sig)), rate, chn, 1.5, -1, 1234);
  bytes = Mp3Encode(pcm, rate, chn, getenv("DBG_ARGS"), TestDataDir()); }
  auto ref = DbgOracle(bytes, rate, chn);
  static Mp3Decoder s; Mp3Open(&s, bytes.data(), int(bytes.size()), nullptr);
  uint8_t buf[4608]; size_t at = 0; int frame = 0;
  for (;;) { uint8_t* d = buf; int room = 4608; if (Mp3Decode(&s, &d, &room) != 1) break;
    int n = int(d - buf) / 2; int16_t* p = (int16_t*)buf; int md = 0;
    int mdc[2] = {0, 0};
    for (int i = 0; i < n && at + i < ref.size(); ++i) { md = std::max(md, std::abs(p[i] - ref[at + i])); mdc[i % 2] = std::max(mdc[i % 2], std::abs(p[i] - ref[at + i])); }
    if (md > 2) printf("left %d right %d\n", mdc[0], mdc[1]);
    at += n;
    if (md > 2) { printf("frame %d maxdiff %d ms %d ext %d scfsi %d%d%d%d\n", frame, md, s.mode, s.modeExtension, s.scfsi[0][0], s.scfsi[0][1], s.scfsi[0][2], s.scfsi[0][3]);
      for (int g = 0; g < s.granules; ++g) for (int c = 0; c < s.channels; ++c) { auto& gi = s.gr[g][c];
        printf("  g%d c%d ws %d bt %d mx %d bv %d p23 %d sfc %d pre %d sfs %d tab %d %d %d r %d %d c1 %d gg %d sbg %d%d%d lines %d\n", g, c, gi.window_switching_flag, gi.block_type, gi.mixed_block_flag, gi.big_values, gi.part2_3_length, gi.scalefac_compress, gi.preflag, gi.scalefac_scale, gi.table_select[0], gi.table_select[1], gi.table_select[2], gi.region0_count, gi.region1_count, gi.count1table_select, gi.global_gain, gi.subblock_gain[0],gi.subblock_gain[1],gi.subblock_gain[2], s.lineCount[c]); }
      if (++frame > 1000) break; } else ++frame; }
}
