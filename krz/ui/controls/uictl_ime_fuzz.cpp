// Input-method records from arbitrary bytes (mode words, compositions,
// candidate pages, readings, keys), fed through the frame system's handlers
// to a focused product edit box with its candidate and reading windows up,
// painting after each record: the skins read the input method's kind and
// mode word, which come from the platform and from replayed record files, so
// nothing here may crash, assert, leak or read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "engine/controls/ctlime_fuzzutil.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frtext.h"
#include "krz/ui/controls/uictleditbox.h"

namespace {

// Once per process: an empty content archive, in which the skins' art is
// missing (they draw without it).
void OpenArchive() {
  static const bool done = [] {
    const char* base = getenv("XDG_DATA_HOME");
    std::string name = std::string(base && *base ? base : "/tmp") + "/uictl_ime_fuzz_XXXXXX";
    if (!mkdtemp(name.data())) abort();
    const std::string path = name + "/content.dat";
    unsigned error = 0;
    HArchive archive = FileArchiveOpen(std::u16string(path.begin(), path.end()).c_str(),
                                       FILE_OPEN_WRITE, &error);
    if (!archive) abort();
    FileArchiveSetDefault(archive);
    return true;
  }();
  (void)done;
}

// One input: the edit built and painted, the records fed with a paint after
// each, everything destroyed.
void RunInput(const uint8_t* bytes, size_t size) {
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  FrameId rootId = root->msg.m_id;
  FrRectLayoutPass();
  imefuzz::BuildEdit(UiCtlEditProc);
  FrContentUpdate(0);
  imefuzz::FeedRecords(bytes, size, [] {
    FrRectLayoutPass();
    FrContentUpdate(0);
  });
  imefuzz::EndInput(rootId);
  EventSetImeMode(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  frfuzz::StartOnce();
  OpenArchive();
  // The process-wide caches (font pages, art) are made by a first empty input,
  // so that the leak check of each input sees only what the input keeps.
  // A text model kept for the process holds the font, whose glyph pages would
  // otherwise be given up and made again by every input.
  static const bool warmed = [] {
    static TArray<HGrModel> s_keep;
    IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
    FrameCreateTextModels(root->msg.m_id, u"ab", 2, {0, 0, 100, 20}, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                          0xffffffff, nullptr, &s_keep);
    FrameDestroy(root->msg.m_id);
    FrameReleaseIds();
    RunInput(nullptr, 0);
    return true;
  }();
  (void)warmed;
  RunInput(bytes, size);
  return 0;
}
