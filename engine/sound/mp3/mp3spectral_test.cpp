#include <gtest/gtest.h>
#include "engine/sound/mp3/mp3testutil.h"
#include "engine/sound/mp3/mp3internal.h"
#include "engine/sound/mp3/testlib/mp3writer.h"
TEST(Dbg, A) {
  Mp3GenOptions o; o.mode = 1;
  auto b = Mp3GenStream(7, o, 2);
  printf("size %zu: %02x %02x %02x %02x\n", b.size(), b[0], b[1], b[2], b[3]);
  FILE* f = fopen("/tmp/dbg.mp3", "wb"); fwrite(b.data(), 1, b.size(), f); fclose(f);
  Mp3Startup();
  static Mp3Decoder s;
  int r = Mp3Open(&s, b.data(), int(b.size()), nullptr);
  printf("open %d frameBytes %d main %d begin %d\n", r, s.frameBytes, s.mainDataBytes, s.main_data_begin);
  uint8_t buf[4608]; uint8_t* d = buf; int room = 4608;
  r = Mp3Decode(&s, &d, &room);
  printf("decode %d readPos %d fill %d\n", r, s.readPos, s.reservoirFill);
}
