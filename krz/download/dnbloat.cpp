// Expansion of downloaded files by class.
#include "krz/download/dnbloat.h"

#include <atomic>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grimage.h"
#include "engine/map/mapbloat.h"
#include "engine/map/terrain/tiletexture.h"
#include "engine/model/mdlbloat.h"
#include "krz/download/dninternal.h"

namespace {

// Sorts a downloaded file by its leading bytes and hands it to the matching expander, which fills
// an output buffer or works in slices through a caller-held state pointer. The expanders sit in a
// table that tests can replace. A chunk file of an unexpected type is logged and treated as plain,
// not as corrupt.
constexpr unsigned REFUSED = ~0u;

// The class, or REFUSED for a chunk file of a type no file server gives to
// clients (a server map, or a type without a client form). type receives the
// chunk-file type.
unsigned Classify(unsigned bytes, const void* data, uint32_t* type) {
  *type = 0;
  // Too short to hold a four-byte tag, so the comparisons below never read past the data.
  if (bytes < 4 || !data) return DOWNLOAD_CLASS_PLAIN;
  *type = RiffGetType(bytes, data);
  // Type 0 leaves the four-byte tags to decide; other types decide by number alone.
  switch (*type) {
    case 0:
      if (memcmp(data, "ATEX", 4) == 0) return DOWNLOAD_CLASS_TEXTURE;
      if (memcmp(data, "ATTX", 4) == 0) return DOWNLOAD_CLASS_TERRAIN_TEXTURE;
      return DOWNLOAD_CLASS_PLAIN;
    case 2:
      return DOWNLOAD_CLASS_MODEL;
    case 3:
      return DOWNLOAD_CLASS_MAP;
    case 5:
      return DOWNLOAD_CLASS_MODEL_PICTURES;
    case 8:
      return DOWNLOAD_CLASS_OTHER;
    default:  // 1 (server map), 4, 6, 7
      return REFUSED;
  }
}

bool ExpandModel(uint32_t fileId, unsigned bytes, const void* data, void** incremental) {
  MdlBloatState* state = incremental ? static_cast<MdlBloatState*>(*incremental) : nullptr;
  bool ok = MdlBloat(fileId, data, bytes, &state);
  // With a caller's slot one slice runs per call, and a non-null state asks for another. Without
  // one, all slices run here; MdlBloat stands before "&& ok" so that it still advances the state
  // after a failed slice.
  if (incremental) {
    *incremental = state;
  } else {
    while (state) ok = MdlBloat(fileId, data, bytes, &state) && ok;
  }
  return ok;
}

const DownloadExpanders s_realExpanders = {GrImageExpandAtex, MapBloatDownloaded, ExpandModel,
                                           TileTextureBloat};
// Atomic because the table can be swapped while another thread expands a file.
std::atomic<const DownloadExpanders*> s_expanders{&s_realExpanders};

}  // namespace

void DownloadTestSetExpanders(const DownloadExpanders* expanders) {
  // Null puts the real expanders back.
  s_expanders = expanders ? expanders : &s_realExpanders;
}

unsigned DownloadClassifyFile(unsigned bytes, const void* data) {
  uint32_t type;
  const unsigned fileClass = Classify(bytes, data, &type);
  return fileClass == REFUSED ? unsigned(DOWNLOAD_CLASS_PLAIN) : fileClass;
}

unsigned DownloadBloatNeeds(unsigned bytes, const void* data) {
  // Only maps need anything beforehand; the other classes give 0.
  return DownloadClassifyFile(bytes, data) == DOWNLOAD_CLASS_MAP ? 3u : 0u;
}

void DownloadBloatFile(uint32_t fileId, unsigned bytes, const void* data, unsigned* corrupt,
                       TArray<uint8_t>* output, void** incremental) {
  *corrupt = 0;
  uint32_t type;
  unsigned fileClass = Classify(bytes, data, &type);
  if (fileClass == REFUSED) {
    // Refusing by marking it corrupt would fetch the same bytes forever: the
    // file is stored as it came.
    LogMsgA(2, "Downloaded file %#x is a chunk file of type %u, which clients do not expand",
            fileId, type);
    fileClass = DOWNLOAD_CLASS_PLAIN;
  }
  // Loaded once, so a swap during the call cannot change the table halfway.
  const DownloadExpanders& x = *s_expanders.load();
  bool ok = true;
  switch (fileClass) {
    case DOWNLOAD_CLASS_TEXTURE:
      ok = x.atex(bytes, data, output, incremental) != 0;
      break;
    case DOWNLOAD_CLASS_MAP:
      ok = x.map(fileId, bytes, data, output, nullptr, nullptr);
      break;
    case DOWNLOAD_CLASS_MODEL:
    case DOWNLOAD_CLASS_MODEL_PICTURES:
      ok = x.model(fileId, bytes, data, incremental);
      break;
    case DOWNLOAD_CLASS_TERRAIN_TEXTURE:
      x.tile(data, bytes, output);  // success whatever it returns
      break;
    case DOWNLOAD_CLASS_PLAIN:
    case DOWNLOAD_CLASS_OTHER:
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'fileType'");
  }
  // While a state is pending the file is unfinished, so neither the result nor the output is
  // judged yet.
  if (incremental && *incremental) return;  // more slices follow
  if (!ok) {
    *corrupt = 1;
    return;
  }
  // The expanded form should begin with the downloaded bytes: 100 bytes grown to 150 pass if the
  // first 100 match. The size test comes first so that memcmp stays inside the output. A mismatch
  // is only logged.
  if (output->Count() && (output->Count() < bytes || memcmp(output->Data(), data, bytes) != 0))
    LogMsgA(2, "Bloating mismatch %#x type %u", fileId, fileClass);
}
