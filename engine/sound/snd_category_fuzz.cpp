// Downloaded category profiles through SndLoadCategories, then 10 limit updates
// at falling headroom and lookups of the well-known keys. Nothing may crash or
// assert, and every limit stays within 0..65535.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "base/os/ospath.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"

namespace {

std::string s_path;

void Check(SndCategory* c) {
  if (c->GetLimit() < 0 || c->GetLimit() > SND_CATEGORY_MAX_SOUNDS) abort();
  if (c->GetSoundType() >= SND_NUM_TYPES || c->Get3dMode() > 2) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 65536) return 0;
  if (s_path.empty()) {
    char tmpl[] = "/tmp/snd_category_fuzz.XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    s_path = std::string(tmpl) + "/c.ini";
  }
  FILE* f = fopen(s_path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(input, 1, size, f) != size) abort();
  fclose(f);
  wchar path[OS_PATH_BYTES];
  if (!PathFromOs(path, OS_PATH_BYTES, s_path.c_str())) abort();

  SndLoadCategories(path);
  for (int i = 0; i <= 10; ++i) {
    g_snd.voiceHeadroom = 1.0f - float(i) / 10.0f;
    SndUpdateCategoryLimits();
    Check(SndCategoryLookup(SND_CATEGORY_DEFAULT));
    Check(SndCategoryLookup(SND_CATEGORY_MUSIC));
    Check(SndCategoryLookup(SndCategoryKey(u"fx")));
  }
  g_snd.voiceHeadroom = 1.0f;
  SndCategoryDestroyAll();
  return 0;
}
