// The chunk map and the driver of the model expansion, and the pictures.
#include <memory>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdllineage.h"

namespace {

constexpr uint32_t kRiffTypeModel = 2;
constexpr uint32_t kRiffTypeModelWithPictures = 5;

// One chunk step: the source chunk (missing reads as empty) through expand into
// the target chunk; a failure empties the target and logs the report.
template <class Expand>
bool MapChunk(HRiff src, uint32_t srcId, HRiff dst, uint32_t dstId, const wchar* displayName,
              Expand expand) {
  unsigned bytes = 0;
  const auto* data = static_cast<const uint8_t*>(RiffChunkLock(src, srcId, &bytes));
  // The target is begun before the expander runs and ended on success and failure alike, so a
  // failed step leaves an empty chunk and not an open one.
  TArray<uint8_t>* target = RiffChunkWriteBegin(dst, dstId);
  uint32_t classFlags = 0;
  bool ok = expand(data, size_t(bytes), target, &classFlags);
  if (!ok) {
    // An expander may have appended part of its output before it found the error. The source stays
    // locked past this point because the report takes a checksum of its bytes.
    target->Clear();
    MdlBloatReport(displayName, srcId, data, bytes, classFlags);
  }
  RiffChunkWriteEnd(dst, dstId);
  if (data) RiffChunkUnlock(src, srcId);
  return ok;
}

// Writes a whole chunk of the source as a stream of the file id; a stream that
// cannot be opened is skipped.
void WriteStream(HRiff src, uint32_t chunkId, uint32_t fileId, uint8_t stream) {
  unsigned bytes = 0;
  const void* data = RiffChunkLock(src, chunkId, &bytes);
  if (!data) return;
  if (HFile file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr)) {
    FileWrite(file, data, bytes);
    HandleClose(file);
  }
  RiffChunkUnlock(src, chunkId);
}

// The pictures: chunk 4003 as stream 1 and, with it, chunk 4010 as stream 12.
bool CopyPictures(HRiff src, uint32_t fileId) {
  unsigned bytes = 0;
  // This lock only tests that the first picture exists; WriteStream locks the chunk again for the
  // copy. The result tells that the chunk was found, not that either stream could be opened and
  // written.
  const void* first = RiffChunkLock(src, MDL_CHUNK_PICTURE, &bytes);
  if (!first) return false;
  RiffChunkUnlock(src, MDL_CHUNK_PICTURE);
  WriteStream(src, MDL_CHUNK_PICTURE, fileId, MDL_STREAM_PICTURE);
  WriteStream(src, MDL_CHUNK_PICTURE2, fileId, MDL_STREAM_PICTURE2);
  return true;
}

}  // namespace

bool MdlFileLineageResolver::Read(uint32_t fileId, const wchar* path, MdlLineageForm form,
                                  std::vector<uint8_t>* image) {
  HFile file = nullptr;
  if (fileId) {
    const uint8_t stream = form == MDL_LINEAGE_EXPANDED ? MDL_STREAM_EXPANDED : MDL_STREAM_DOWNLOADED;
    if (FileArchiveHasFile(nullptr, fileId, stream))
      file = FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    if (!file) {
      LogMsgA(2, "MdlBloat: unable to find anim file 0x%x", unsigned(fileId));
      return false;
    }
  } else {
    file = path ? FileOpen(path, FILE_OPEN_READ, nullptr) : nullptr;
    if (!file) {
      LogMsgA(2, "MdlBloat: unable to find anim file %S", path ? path : u"");
      return false;
    }
  }
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  if (!data || !bytes) {
    if (data) FileUnlock(file, data);
    HandleClose(file);
    LogMsgA(2, "MdlBloat: unable to lock file %x", unsigned(fileId));
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The bytes are copied because the lock and the file both end before the caller sees them; on
  // the failure paths image is left as it was.
  image->assign(p, p + bytes);
  FileUnlock(file, data);
  HandleClose(file);
  return true;
}

// Two fields double as progress marks: expandedFile tells that the opening step got through its
// first file, and a filled expandedImage that the chunk map has run and its result was saved. A
// second call therefore goes straight to the pictures, from the source opened over the first
// call's data, without reading its own data argument.
struct MdlBloatState {
  uint32_t sourceType = 0;
  HRiff source = nullptr;
  HFile expandedFile = nullptr;
  HRiff expanded = nullptr;
  TArray<uint8_t> expandedImage{256};
  HFile collisionFile = nullptr;
  HRiff collision = nullptr;
  TArray<uint8_t> collisionImage{256};
  wchar path[FILE_ID_MAX_PATH] = {};
  bool failed = false;
};

// The steps are joined with &=, which does not short-circuit, so a failed chunk does not stop the
// ones after it. Geometry and skeleton have to run before step 5, which writes the class flags
// they hand out.
bool MdlBloatMapChunks(HRiff source, HRiff expanded, HRiff collision, const wchar* displayName,
                       const wchar* modelPath, MdlLineageResolver* resolver) {
  bool ok = true;
  uint32_t geometryFlags = 0, skeletonFlags = 0;
  // 1. Geometry.
  ok &= MapChunk(source, MDL_CHUNK_DL_GEOMETRY, expanded, MDL_CHUNK_GEOMETRY, displayName,
                 [&](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t* flags) {
                   bool r = MdlExpandGeometry(d, n, out, flags);
                   // Copied out on failure too, since the flags that MapChunk passes in live only
                   // for the step.
                   geometryFlags = *flags;
                   return r;
                 });
  // 2., 3. The versioned chunks.
  const uint32_t plain[4][2] = {{MDL_CHUNK_DL_TEXTURES, MDL_CHUNK_TEXTURES},
                                {MDL_CHUNK_DL_SOUNDS, MDL_CHUNK_SOUNDS},
                                {MDL_CHUNK_DL_MATERIALS, MDL_CHUNK_MATERIALS},
                                {MDL_CHUNK_DL_ATTACHMENTS, MDL_CHUNK_ATTACHMENTS}};
  for (const auto& pair : plain)
    ok &= MapChunk(source, pair[0], expanded, pair[1], displayName,
                   [](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t*) {
                     return MdlExpandVersioned(d, n, false, out);
                   });
  ok &= MapChunk(source, MDL_CHUNK_DL_VERSION1, expanded, MDL_CHUNK_VERSION1, displayName,
                 [](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t*) {
                   return MdlExpandVersioned(d, n, true, out);
                 });
  // 4. Skeleton, with the lineage list of chunk 3005; 4008 only when a
  // lineage file was merged.
  TArray<uint8_t> cylinders;
  std::vector<uint8_t> lineageNames;
  unsigned listBytes = 0;
  // The list stays locked across the whole skeleton step, since MdlLineageInput holds a pointer
  // into it and not a copy.
  const auto* list = static_cast<const uint8_t*>(RiffChunkLock(source, MDL_CHUNK_DL_LINEAGE, &listBytes));
  MdlLineageInput lineage;
  lineage.modelPath = modelPath;
  lineage.list = list;
  lineage.listBytes = list ? listBytes : 0;
  lineage.resolver = resolver;
  lineage.names = &lineageNames;
  bool skeletonOk = MapChunk(source, MDL_CHUNK_DL_SKELETON, expanded, MDL_CHUNK_SKELETON, displayName,
                             [&](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t* flags) {
                               bool r = MdlExpandSkeleton(d, n, displayName, out, flags, &cylinders, &lineage);
                               skeletonFlags = *flags;
                               // Cylinders gathered before a failure would otherwise reach step 7
                               // and describe a skeleton that was dropped.
                               if (!r) cylinders.Clear();
                               return r;
                             });
  if (list) RiffChunkUnlock(source, MDL_CHUNK_DL_LINEAGE);
  ok &= skeletonOk;
  // lineageNames is not cleared on failure as the cylinders are, so the skeleton's own result is
  // tested as well.
  if (skeletonOk && !lineageNames.empty()) {
    TArray<uint8_t>* out = RiffChunkWriteBegin(expanded, MDL_CHUNK_LINEAGE);
    MdlWriter(out).Bytes(lineageNames.data(), lineageNames.size());
    RiffChunkWriteEnd(expanded, MDL_CHUNK_LINEAGE);
  }
  // 5. Class flags, always.
  MdlWriteClassFlags(geometryFlags, skeletonFlags, RiffChunkWriteBegin(collision, MDL_CHUNK_CLASS_FLAGS));
  RiffChunkWriteEnd(collision, MDL_CHUNK_CLASS_FLAGS);
  // 6. Shapes.
  ok &= MapChunk(source, MDL_CHUNK_DL_SHAPES, collision, MDL_CHUNK_SHAPES, displayName,
                 [](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t*) {
                   return MdlExpandShapes(d, n, out);
                 });
  // 7. Cylinders.
  if (cylinders.Count()) {
    TArray<uint8_t>* out = RiffChunkWriteBegin(collision, MDL_CHUNK_CYLINDERS);
    MdlWriter w(out);
    w.U32(1);
    // A cylinder takes 16 bytes: 48 bytes give a count of 3 and a chunk of 4 + 4 + 48 = 56 bytes.
    // Without cylinders this step writes no chunk at all.
    w.U32(cylinders.Count() / 16);
    w.Bytes(cylinders.Data(), cylinders.Count());
    RiffChunkWriteEnd(collision, MDL_CHUNK_CYLINDERS);
  }
  // 8. Planes.
  ok &= MapChunk(source, MDL_CHUNK_DL_PLANES, collision, MDL_CHUNK_PLANES, displayName,
                 [](const uint8_t* d, size_t n, TArray<uint8_t>* out, uint32_t*) {
                   return MdlExpandPlanes(d, n, out);
                 });
  return ok;
}

namespace {

// Called from whatever point the expansion stopped at, so any handle may still be null, as all of
// them are when the type was refused.
void ReleaseState(MdlBloatState* state) {
  HandleCloseSafe(state->expanded);
  HandleCloseSafe(state->expandedFile);
  HandleCloseSafe(state->collision);
  HandleCloseSafe(state->collisionFile);
  HandleCloseSafe(state->source);
  delete state;
}

}  // namespace

// The do-while(false) gives one way out: each break falls to the common end, which reads the
// result, releases the state unless a second call is due, and ends the turn. An early break while
// opening leaves failed unset and so returns true.
bool MdlBloat(uint32_t fileId, const void* data, unsigned bytes, MdlBloatState** callerState) {
  const bool download = callerState != nullptr;
  if (!MdlBloatTurnBegin(fileId, download)) return true;  // a newer expansion wrote the streams
  MdlBloatState* state = callerState ? *callerState : nullptr;
  if (!state) {
    state = new MdlBloatState;
    if (callerState) *callerState = state;
  }
  bool finish = true;
  do {
    // 2. Open everything once.
    if (!state->expandedFile) {
      state->sourceType = RiffGetType(bytes, data);
      if (state->sourceType != kRiffTypeModel && state->sourceType != kRiffTypeModelWithPictures) break;
      state->expandedFile = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
      if (!state->expandedFile) break;
      FileIdToPath(fileId, state->path);
      state->source = RiffOpen(RIFF_OPEN_INPLACE, bytes, data);
      state->expanded = RiffCreate(state->sourceType);
      state->collisionFile = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, nullptr);
      if (!state->source || !state->expanded || !state->collisionFile) break;
      state->collision = RiffCreate(kRiffTypeModel);
    }
    // 3. The streams, on the first call.
    if (state->expandedImage.Count() == 0) {
      CFileDisplayName name(state->path);
      MdlFileLineageResolver resolver;
      if (!MdlBloatMapChunks(state->source, state->expanded, state->collision, name.Get(), state->path, &resolver))
        state->failed = true;
      // Saved even when a chunk failed, which is then empty in the image. The image also has to be
      // filled for a second call to skip this block.
      RiffSave(state->expanded, &state->expandedImage);
      FileWrite(state->expandedFile, state->expandedImage.Data(), state->expandedImage.Count());
      if (state->collisionImage.Count() == 0) {
        RiffSave(state->collision, &state->collisionImage);
        FileWrite(state->collisionFile, state->collisionImage.Data(), state->collisionImage.Count());
      }
      // With type 5 a download leaves here with its state kept and finish false; the second call
      // enters with both marks set and reaches step 4. A type 2 download breaks at the next test
      // and is released at once. A call without caller state meets neither break and goes on to
      // the pictures.
      if (callerState && state->sourceType == kRiffTypeModelWithPictures) {
        finish = false;  // the pictures come with the second call
        break;
      }
      if (callerState) break;
    }
    // 4. The pictures.
    if (state->sourceType == kRiffTypeModelWithPictures) CopyPictures(state->source, fileId);
  } while (false);
  // Read before ReleaseState deletes the state. As failed is kept between the calls, the second
  // call of a download reports a failure of the first again.
  const bool result = !state->failed;
  if (finish) {
    ReleaseState(state);
    if (callerState) *callerState = nullptr;
  }
  MdlBloatTurnEnd(fileId);
  return result;
}

bool IMdlDecompUnpackUiImpostor(uint32_t fileId) {
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_READ, nullptr);
  unsigned bytes = 0;
  const void* data = file ? FileLock(file, &bytes) : nullptr;
  if (!data || !bytes) {
    LogMsgA(2, "IMdlDecompUnpackUiImpostor: unable to lock file %x", unsigned(fileId));
    if (data) FileUnlock(file, data);
    HandleCloseSafe(file);
    return false;
  }
  bool found = false;
  // A file that does not open as a chunk file gives false without a message. The riff is closed
  // before the bytes it was opened on are unlocked.
  if (HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, bytes, data)) {
    found = CopyPictures(riff, fileId);
    HandleClose(riff);
  }
  FileUnlock(file, data);
  HandleClose(file);
  return found;
}
