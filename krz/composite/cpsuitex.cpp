// The pictures of item icons, unlock panels and tool tips: every model file
// carries a small picture of its model (stream 1, or chunk 4003 of the model
// file) and a colour mask (stream 12) saying which pixels take the item's
// colour. Interactive thread only.
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdltexdefaults.h"
#include "krz/composite/composite.h"
#include "krz/const/constcolor.h"
#include "krz/item/itemcli.h"

namespace {

constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
// The texture flags of pictures (changeable, one level) and of masks.
constexpr uint32_t PICTURE_FLAGS = 0x70;
constexpr uint32_t MASK_FLAGS = 0x2;
// The pictures shown for a model without one.
constexpr uint32_t FALLBACK_PICTURE = 54560;
constexpr uint32_t FALLBACK_MASK = 54561;
constexpr uint32_t WHITE = 0xFFFFFFFF;
// A coloured picture: the size and format it is composed in.
constexpr ImgDims COLORED_DIMS{64, 64};
constexpr uint32_t COLORED_FORMAT = GR_FORMAT_DXT3;
constexpr uint32_t BLT_KEEP_RGB = 0x4;
constexpr uint32_t BLT_BLEND_KEEP_ALPHA = 0x3;
// Chunk-file types of model files.
constexpr uint32_t RIFF_TYPE_MODEL = 2, RIFF_TYPE_MODEL_ALT = 5;
// The placeholder's texture flags when a picture does not decode.
constexpr uint32_t PLACEHOLDER_FLAGS = 0x40;

HGrTexture FromStream(uint32_t fileId, uint8_t stream, uint32_t flags) {
  if (!FileArchiveHasFile(nullptr, fileId, stream)) return nullptr;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToStreamPath(fileId, stream, path);
  return GrTextureCreateFromFile(path, flags);
}

// The picture of chunk 4003 of a chunk file held in memory: the head {1, -,
// 1, image offset} and the image from the offset. The chunk comes from a file:
// a head that does not hold is no picture (null); an image that does not
// decode (or that no texture can hold) is the 4 x 4 placeholder.
HGrTexture PictureFromChunkFile(const void* data, unsigned bytes, uint32_t flags) {
  const uint32_t type = RiffGetType(bytes, data);
  if (type != RIFF_TYPE_MODEL && type != RIFF_TYPE_MODEL_ALT) return nullptr;
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, bytes, data);
  if (!riff) return nullptr;
  HGrTexture picture = nullptr;
  unsigned chunkBytes = 0;
  if (const void* chunk = RiffChunkLock(riff, MDL_CHUNK_PICTURE, &chunkBytes)) {
    size_t offset = 0;
    if (MdlPictureIsValid(chunk, chunkBytes, &offset)) {
      void** image = nullptr;
      uint32_t format = 0;
      ImgDims dims{};
      unsigned levels = 0;
      if (GrImageDecode(chunkBytes - offset, static_cast<const uint8_t*>(chunk) + offset, &image,
                        nullptr, &format, &dims, &levels) &&
          !GrTextureCheckDimsError(dims)) {
        picture = GrTextureCreate(image, format, dims, levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
        image = nullptr;
      }
      if (image) GrImageFree(image);
      if (!picture) picture = MdlTexCreateWhiteTexture(PLACEHOLDER_FLAGS);
    }
    RiffChunkUnlock(riff, MDL_CHUNK_PICTURE);
  }
  HandleClose(riff);
  return picture;
}

HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint16_t color, uint8_t material,
                         uint32_t* waitFile = nullptr) {
  if (waitFile) *waitFile = 0;
  // 1.
  const uint32_t modelFile =
      (itemFlags & ITEM_FLAG_COMPOSITE) ? CompositeGetItemGeometry(id) : id;
  // 2.
  if (!modelFile) {
    LogMsg(2, u"LoadUiTexture(): Composite %u does not have geometry.", id);
    return GrBuildColorTexture(&WHITE);
  }
  // 3.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(modelFile, path);
  HGrTexture picture = nullptr, mask = nullptr;
  LoadUiImpostor(path, &picture, PICTURE_FLAGS, &mask, MASK_FLAGS);
  // 4. A mask without its picture (a download gone wrong) takes the fallback
  // pair as well.
  if (!picture) {
    HandleCloseSafe(mask);
    wchar fallback[FILE_ID_MAX_PATH];
    FileIdToPath(FALLBACK_PICTURE, fallback);
    picture = GrTextureCreateFromFile(fallback, PICTURE_FLAGS);
    FileIdToPath(FALLBACK_MASK, fallback);
    mask = GrTextureCreateFromFile(fallback, PICTURE_FLAGS);
    LogMsg(2, u"LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", modelFile);
    // A model file not in the archive yet gets its own picture once it is.
    if (waitFile && !FileArchiveHasFile(nullptr, modelFile, 0)) *waitFile = modelFile;
  }
  // 5.
  if (!mask) return picture;
  // 6.
  if (!ConstItemColorIsIdentity(color, itemFlags)) {
    HGrTexture layer = GrTextureCreateReference(picture);
    ConstColorShift shift{};
    ConstItemColorUnpack(color, itemFlags, material, &shift);
    GrTextureAdjustColor(layer, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                         shift.lightness);
    GrTextureBltWhole(layer, {0, 0}, mask, BLT_KEEP_RGB);
    HGrTexture colored = GrTextureCreateBlank(COLORED_FORMAT, COLORED_DIMS, 0, PICTURE_FLAGS);
    GrTextureBltWhole(colored, {0, 0}, picture, 0);
    GrTextureBltWhole(colored, {0, 0}, layer, BLT_BLEND_KEEP_ALPHA);
    HandleClose(layer);
    HandleClose(picture);
    picture = colored;
  }
  // 7.
  HandleClose(mask);
  return picture;
}

}  // namespace

void LoadUiImpostor(const char16_t* path, HGrTexture* picture, uint32_t pictureFlags,
                    HGrTexture* mask, uint32_t maskFlags) {
  ASSERT(path);
  // 1.
  if (picture) *picture = nullptr;
  if (mask) *mask = nullptr;
  const uint32_t fileId = FileIdFromPath(path);
  // 2.
  if (fileId) {
    if (!FileArchiveHasFile(nullptr, fileId, MDL_STREAM_PICTURE) &&
        !IMdlDecompUnpackUiImpostor(fileId))
      return;
    if (picture) *picture = FromStream(fileId, MDL_STREAM_PICTURE, pictureFlags);
    if (mask) *mask = FromStream(fileId, MDL_STREAM_PICTURE2, maskFlags);
    return;
  }
  // 3. An ordinary path gives a picture only.
  if (!picture) return;
  HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
  if (!file) return;
  unsigned bytes = 0;
  if (const void* data = FileLock(file, &bytes)) {
    if (bytes) *picture = PictureFromChunkFile(data, bytes, pictureFlags);
    FileUnlock(file, data);
  }
  HandleClose(file);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId, uint32_t* waitFile) {
  ASSERT(itemId);
  // Item ids reach here from windows; one the item client no longer knows
  // draws as a model without geometry.
  if (!ItemCliValidate(itemId)) {
    LOG_MSG_ONCE(2, u"LoadUiTexture(): item %u is unknown to the item client", itemId);
    if (waitFile) *waitFile = 0;
    return LoadUiTexture(0, 0, 0, 0);
  }
  const ItemData* data = ItemCliGetData(itemId);
  return LoadUiTexture(data->fileId, data->flags, data->color, data->material, waitFile);
}

HGrTexture CompositeLoadUiTextureFlags(uint32_t fileId, uint32_t itemFlags, uint32_t* waitFile) {
  ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
  return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYE_BASED, 0, 0, waitFile);
}

HGrTexture CompositeLoadUiTextureColored(uint32_t fileId, uint32_t itemFlags, uint16_t color,
                                         uint8_t material, uint32_t* waitFile) {
  ASSERT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE));
  return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_DYE_BASED, color, material, waitFile);
}

HGrTexture CompositeLoadUiTextureFile(uint32_t fileId) {
  ASSERT(fileId);
  return LoadUiTexture(fileId, ITEM_FLAG_DYE_BASED, 0, 0);
}
