// Plays arbitrary scripts on models of arbitrary files: the input's head is a
// stream-2 image (a u32 length, then that many bytes), written to the default
// archive and built on a thread marked interactive with no device; its tail is
// a script of operations on the model (sequences, blends, deformers, advances,
// poses with the effects of one animation pass, renders through ModelRender
// with and without a render list, views that change the level of detail and
// the full-detail counter, sounds through the recording fake, placements,
// stops). A second model of the file is linked to the first at one of its
// action points with options from the script. Whatever the bytes, nothing may assert, leak or
// read outside them, and every model and sound is gone at the end.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltracks.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdlfuzzarchive.h"
#include "engine/model/testlib/mdlsndfake.h"

namespace {

constexpr uint32_t kFileId = 0x123;  // attachments of the seeds name the file itself
constexpr unsigned kMaxOps = 256;

void OpenArchive() { MdlFuzzOpenArchive("mdl_anim_fuzz"); }

// Reads the script; past its end every value is 0.
class Script {
 public:
  Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_at < m_size; }
  uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
  // 0..1 in 256 steps.
  float Unit() { return float(U8()) / 255.0f; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Model time of the script: mostly small steps, now and then a large or
// saturated one.
int32_t Units(Script* s) {
  const uint8_t kind = s->U8();
  const uint16_t v = s->U16();
  switch (kind & 3) {
    case 0:
      return v;
    case 1:
      return int32_t(v) * 100;
    case 2:
      return ModelSecondsToUnits(float(int16_t(v)) * 1000.0f);
    default:
      return kind & 4 ? INT32_MAX : 0;
  }
}

// One animation pass of a built model with a render list: placement on stack
// 2, the pose at the advance's weight, the surface passes and the effects.
void Pass(CModel* m, int32_t dt, uint32_t renderFlags) {
  if (m->m_flags & MODEL_FLAG_SOUNDS) ModelMoveSounds(m);
  const float weight = ModelAdvanceSequences(m, dt);
  if (!(m->m_flags & MODEL_FLAG_BUILT)) return;
  ModelLoadWorldTransform(m, true);
  MdlPose(m, weight);
  MdlSubmodelColours(m);
  MdlMaterialConstants(m);
  MdlVisibility(m);
  ModelUpdateEffects(m, dt, renderFlags);
}

void Run(HModel model, Script* s) {
  CModel* m = ModelFromHandle(model);
  const uint32_t sequences = uint32_t(m->m_skel->m_sequences.size());
  auto sequenceId = [m, sequences](uint8_t pick) {
    return sequences ? m->m_skel->m_sequences[pick % sequences].id : uint32_t(pick);
  };
  for (unsigned op = 0; op < kMaxOps && s->More(); ++op) {
    const uint8_t code = s->U8();
    switch (code % 12) {
      case 0:
        if (sequences) ModelPlaySequenceIndex(model, s->U8() % sequences, s->U8() & 0x1F);
        break;
      case 1: {
        const uint8_t pick = s->U8();
        ModelPlaySequence(model, pick & 0x80 ? s->U32() : sequenceId(pick), s->U8() & 0x1F);
        break;
      }
      case 2: {
        if (!sequences) break;
        const uint32_t index = s->U8() % sequences;
        const float offset = s->Unit() * 4 - 1;
        const float blend = s->Unit() * 2;
        const float fadeIn = blend * s->Unit() * 0.5f;
        const float fadeOut = blend * s->Unit() * 0.5f;
        const float ratio = (float(s->U8()) + 1) / 256.0f;
        ModelBlendSequence(model, index, offset, blend, fadeIn, fadeOut, ratio);
        break;
      }
      case 3:
        ModelPlayDeformer(model, sequenceId(s->U8()), s->Unit() * 1.5f - 0.25f, s->U8() & 0x1F);
        break;
      case 4:
        ModelSetDeformerPosition(model, sequenceId(s->U8()), s->Unit() * 1.5f - 0.25f);
        break;
      case 5:
        ModelStopDeformer(model, sequenceId(s->U8()));
        break;
      case 6:
        ModelAdvanceSequences(m, Units(s));
        break;
      case 7: {
        const uint8_t how = s->U8();
        const uint32_t flags = s->U8() & 0x1F;
        if (how & 1) {
          Pass(m, Units(s), flags);
          break;
        }
        // The render, with the list or without; the list holds graphics
        // models of the model and its linked models only.
        const float seconds = float(Units(s)) / float(MODEL_UNITS_PER_SECOND);
        ModelRenderList list;
        ModelRender(model, seconds, how & 2 ? nullptr : &list, flags);
        for (HGrModel item : list)
          if (!item) abort();
        break;
      }
      case 8: {
        // A view that changes the level of detail, or the full-detail counter.
        const uint8_t what = s->U8();
        if (what & 1) {
          ModelSetFullDetailForced(what & 2);
          break;
        }
        const float distance = float(s->U16()) * (what & 2 ? 1.0f : 16.0f);
        ModelSetView(m->m_position[0], m->m_position[1] + distance, m->m_position[2], 0, -1, 0);
        break;
      }
      case 9: {
        const float position[3] = {float(int16_t(s->U16())), float(int16_t(s->U16())), 0};
        const float angle = s->Unit() * 6.2831853f;
        const float forward[3] = {std::cos(angle), std::sin(angle), 0};
        const float up[3] = {0, 0, -1};
        ModelSetPosition(model, position, forward, up);
        const float wind[3] = {float(int8_t(s->U8())), float(int8_t(s->U8())), 0};
        ModelSetClothWind(wind);
        break;
      }
      case 10: {
        ModelSetSoundParam(model, s->U8() & 7, int32_t(s->U8()));
        const size_t played = MdlSndFakeSounds().size();
        const uint8_t end = s->U8();
        if (played) MdlSndFakeEnd(end % played);
        ModelMoveSounds(m);
        break;
      }
      default:
        ModelStopParticles(model, s->U8() & 1);
        ModelUpdate(float(s->U8()) * 0.01f);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20 || size < 4) return 0;
  OpenArchive();
  uint32_t headBytes;
  memcpy(&headBytes, data, 4);
  headBytes = uint32_t(std::min<size_t>(headBytes, size - 4));
  const uint8_t* head = data + 4;
  Script script(head + headBytes, size - 4 - headBytes);

  HFile file = FileOpenArchiveId(nullptr, kFileId, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  FileWrite(file, head, headBytes);
  HandleClose(file);

  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  MdlSndFakeReset();
  const float calm[3] = {0, 0, 0};
  ModelSetClothWind(calm);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFileId, path);
  const float origin[3] = {};
  HModel model = ModelCreate(path, origin, 0, nullptr);
  // The linked child: a second model of the file at the first action point
  // the script picks, with its options.
  HModel child = nullptr;
  {
    TArray<uint32_t> keys;
    ModelGetActionPointKeys(model, &keys);
    const uint8_t pick = script.U8();
    const uint8_t options = script.U8();
    if (keys.Count() && (pick & 0x80)) {
      child = ModelCreate(path, origin, 0, nullptr);
      ModelLink(model, keys[pick % keys.Count()], child, options & 0x1F);
    }
  }
  const uint32_t depth = GrTransformGetPushIndexForTest(2);
  Run(model, &script);
  if (GrTransformGetPushIndexForTest(2) != depth)
    abort();           // every pass leaves the stack as it found it
  while (ModelIsFullDetailForced()) ModelSetFullDetailForced(0);
  ModelSetView(0, 0, 0, 0, 1, 0);
  if (child) HandleClose(child);
  HandleClose(model);  // the last model takes the data, its children and sounds along
  if (ModelGetLiveCount()) abort();
  if (MdlSndFakeOpenCount()) abort();
  ModelShutdown();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  return 0;
}
