// The layer packer. The layer list is cut into groups of layers that one pass
// may combine; each pass is filled cycle by cycle (a leading stage that applies
// a layer's extra argument first, a texture stage, an argument stage) until a
// closing rule holds, and ends in a frame-blend stage whose mode is the pass
// operation. Earlier passes are packed again at the counts they delivered, so
// that a pass request needs no state between calls.
#include "engine/gr/grstage.h"

#include <bit>

#include "base/rtl/assert.h"

namespace {

// Turns a list of layer operations and flags into the stages of one requested pass.
// GrStageBuildPass makes a CPacker for the call; its Run forms a Group, repeats Cycle until
// ShouldClose says stop, and ClosePass then adds the frame-blend stage. Layer work is held as
// pending bits in the Group and cleared as stages go out, so texture or argument work left at the
// close opens the next pass. Emit counts stages for earlier passes but stores only the requested
// one. Check ends the packing at the first broken rule.
constexpr uint32_t kReverse[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, GR_TEXOPS};

// Gives 0 for 0, so Lowest(x) == x means at most one bit is set: 0x28 gives 0x8 and fails that
// test, 0x20 passes it.
uint32_t Lowest(uint32_t mask) { return mask & (0u - mask); }
uint32_t BitIndex(uint32_t bit) { return uint32_t(std::countr_zero(bit)); }

}  // namespace

// Needed when a layer is emitted ahead of the load it follows: the load then goes second, with
// this operation in its place. 7 gives 22 and 13 gives itself; 15 and everything above have none.
uint32_t GrTexOpReverse(uint32_t op) { return op < 16 ? kReverse[op] : GR_TEXOPS; }
bool GrTexOpIsClassA(uint32_t op) { return op == 3 || op == 13; }
// These may repeat after a leading load, class A also without one. So 0 4 4 forms one group, while
// 4 4 forms two.
bool GrTexOpIsClassB(uint32_t op) { return op == 3 || op == 4 || op == 6 || op == 13; }
bool GrTexOpIsLoad(uint32_t op) { return op <= 2; }
// The reverse test covers 1, 2, 4, 5, 7, 8 and 15; 11 and 12 reverse into each other, below 16,
// and have to be named.
bool GrTexOpReadsAlpha(uint32_t op) {
  return op > 15 || GrTexOpReverse(op) > 15 || op == 11 || op == 12;
}

// The order decides when several bits are set: 0x3 gives GR_TEXOP_ADD, and DXTL wins over
// MODULATE_ARG.
uint32_t GrTexFlagsArgOp(uint32_t texFlags) {
  if (texFlags & GR_TEXFLAG_ADD_ARG) return GR_TEXOP_ADD;
  if (texFlags & GR_TEXFLAG_DXTL) return GR_TEXOP_BLEND_TEXTURE_ALPHA;
  if (texFlags & GR_TEXFLAG_MODULATE_ARG) return GR_TEXOP_MODULATE;
  if (texFlags & GR_TEXFLAG_MODULATE_2X_ARG) return GR_TEXOP_MODULATE_2X;
  return GR_TEXOPS;
}

const char* GrTexFlagsValidate(uint32_t layerCount, const uint32_t* texFlags) {
  if (!texFlags) return nullptr;
  bool anyDxtl = false, anyConstant = false;
  for (uint32_t i = 0; i < layerCount; ++i) {
    const uint32_t f = texFlags[i];
    const uint32_t opArg = f & GR_TEXFLAG_OP_ARG_MASK;
    const uint32_t color = f & GR_TEXFLAG_ARG_COLOR_MASK;
    const uint32_t alpha = f & GR_TEXFLAG_ARG_ALPHA_MASK;
    if ((f & GR_TEXFLAG_TEXTURE_IDENTITY) && !opArg)
      return "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)";
    if (!opArg != !(color | alpha))
      return "!(flags & GR_TEXFLAG_OP_ARG_MASK) == !(flags & (GR_TEXFLAG_ARG_COLOR_MASK | "
             "GR_TEXFLAG_ARG_ALPHA_MASK))";
    if (Lowest(color) != color) return "MathLowBitValue(colorArg) == colorArg";
    if (Lowest(alpha) != alpha) return "MathLowBitValue(alphaArg) == alphaArg";
    if ((f & GR_TEXFLAG_DXTL) && opArg)
      return "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)";
    anyDxtl |= (f & GR_TEXFLAG_DXTL) != 0;
    anyConstant |= (f & (GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT)) != 0;
  }
  // Held over the whole list: DXTL on layer 0 and a constant on layer 1 fail here although each
  // word passes alone.
  if (anyDxtl && anyConstant) return "!anyDxtl || !anyConstant";
  return nullptr;
}

namespace {

// One layer group: its layers [first, end) and four masks, bit i for layer
// first + i.
struct Group {
  uint32_t first = 0;
  uint32_t end = 0;
  uint32_t texture = 0;
  // ShouldClose and the last-pass test ignore these bits, so an identity layer alone does not hold
  // a pass open.
  uint32_t identity = 0;
  uint32_t argument = 0;
  // At most one bit, set in texture and argument too: a layer whose argument cannot merge with the
  // group's operation, so that only a leading stage takes it.
  uint32_t nonCommutativeColor = 0;
  bool firstIsLoad = false;
  bool endedAtNewPass = false;

  bool Any() const { return texture | identity | argument | nonCommutativeColor; }
};

class CPacker {
 public:
  CPacker(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags, uint32_t pass,
          uint32_t* stageCount, GrStageDef* stages, bool checked)
      : m_layerCount(layerCount),
        m_texOp(texOp),
        m_texFlags(texFlags),
        m_pass(pass),
        m_stageCount(stageCount),
        m_stages(stages),
        m_checked(checked) {}

  // True when the requested pass was written.
  bool Run(uint32_t* lastPass);

 private:
  // A failed rule: fatal unless checked, where it ends the packing.
  bool Check(bool condition, const char* text) {
    if (condition) return true;
    if (!m_checked) ErrAssert(text, __FILE__, __LINE__);
    m_failed = true;
    return false;
  }
  uint32_t Flags(uint32_t layer) const { return m_texFlags ? m_texFlags[layer] : 0; }
  bool FormGroup(uint32_t start);
  bool Cycle(bool* progress);
  bool ShouldClose() const;
  bool Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t layer, int32_t texLayer);
  bool ClosePass(uint32_t* lastPass, bool* done);

  const uint32_t m_layerCount;
  const uint32_t* m_texOp;
  const uint32_t* m_texFlags;
  const uint32_t m_pass;
  uint32_t* m_stageCount;
  GrStageDef* m_stages;
  const bool m_checked;
  bool m_failed = false;

  Group m_group;
  uint32_t m_currentPass = 0;
  uint32_t m_currentStage = 0;
  uint32_t m_passOp = 0;
  // Replaces GR_TEXOP_LOAD when the leading load goes second; GR_TEXOP_LOAD itself means no
  // reversal.
  uint32_t m_loadReversedOp = GR_TEXOP_LOAD;
  uint32_t m_carried = 0;          // 0x80000 and 0x400000 gathered so far
  bool m_packedNewPass = false;    // a layer with 0x400000 went into this pass
};

bool CPacker::FormGroup(uint32_t start) {
  if (!Check(start < m_layerCount, "layerCount")) return false;
  Group g;
  g.first = start;
  g.firstIsLoad = GrTexOpIsLoad(m_texOp[start]);
  // After a leading load the second layer sets the operation that the rest must match: 0 13 13 3
  // gives the group 0 13 13.
  const uint32_t compareIndex = g.firstIsLoad ? start + 1 : start;
  const uint32_t compareOp = compareIndex < m_layerCount ? m_texOp[compareIndex] : GR_TEXOPS;
  bool ownArgument = false;
  uint32_t i = start;
  // Masks are 32-bit words: a group never takes more than 32 layers.
  for (; i < m_layerCount && i - start < 32; ++i) {
    const uint32_t flags = Flags(i);
    const uint32_t op = m_texOp[i];
    if (i > start && (flags & GR_TEXFLAG_NEW_PASS)) {
      g.endedAtNewPass = true;
      break;
    }
    const uint32_t argOp = GrTexFlagsArgOp(flags);
    // An argument merges only if its operation equals the group's and is of class B: under 13,
    // MODULATE_ARG merges while ADD_ARG needs a leading stage of its own.
    const bool needsOwn =
        argOp != GR_TEXOPS && (argOp != compareOp || !GrTexOpIsClassB(argOp));
    // A pass has one leading stage, so a group takes one such argument. Operation 15 has no
    // reverse and could not be led ahead of a load, so with its own argument it starts a group.
    if (needsOwn && (ownArgument || (i > start && op == 15))) break;
    if (i > compareIndex &&
        (op != compareOp || !GrTexOpIsClassB(compareOp) ||
         (!g.firstIsLoad && !GrTexOpIsClassA(compareOp))))
      break;
    ownArgument |= needsOwn;
    const uint32_t bit = 1u << (i - start);
    if (flags & GR_TEXFLAG_TEXTURE_IDENTITY) {
      if (!Check(argOp != GR_TEXOPS, "colorOp != GR_TEXOPS")) return false;
      g.identity |= bit;
    } else {
      g.texture |= bit;
      if (argOp != GR_TEXOPS) g.argument |= bit;
      if (needsOwn) g.nonCommutativeColor |= bit;
    }
  }
  // The first layer passes each break above, so a group is never empty and the next one starts
  // further on.
  g.end = i;
  m_group = g;
  return true;
}

bool CPacker::Emit(uint32_t colorOp, uint32_t alphaOp, uint32_t layer, int32_t texLayer) {
  const uint32_t capacity = m_stageCount[m_currentPass];
  if (!Check(m_currentStage < capacity, "state.currentStage <= stageCount[state.currentPass]"))
    return false;
  const uint32_t flags = (layer < m_layerCount ? Flags(layer) : 0) | m_carried;
  if (m_currentPass == m_pass) {
    GrStageDef& s = m_stages[m_currentStage];
    s.argFlags = 0;
    s.colorOp = colorOp;
    s.alphaOp = alphaOp;
    s.texFlags = flags;
    s.texLayer = texLayer;
    s.texArray = GR_STAGE_NONE;
    s.texTransform = -1;
    s.pixelProgram = -1;
    s.vertexProgram = -1;
  }
  // Gathered in earlier passes too, so that a CARRY bit from pass 0 still reaches the stages of
  // pass 1.
  m_carried |= flags & (GR_TEXFLAG_CARRY | GR_TEXFLAG_NEW_PASS);
  if (flags & GR_TEXFLAG_NEW_PASS) m_packedNewPass = true;
  ++m_currentStage;
  return true;
}

bool CPacker::Cycle(bool* progress) {
  Group& g = m_group;
  const uint32_t capacity = m_stageCount[m_currentPass];
  // Leading stage.
  if (m_currentStage == 0 && (g.texture & g.argument)) {
    const uint32_t bit =
        g.nonCommutativeColor ? g.nonCommutativeColor : Lowest(g.texture & g.argument);
    if (!Check(bit == Lowest(bit), "bits->nonCommutativeColor == MathLowBitValue(bits->nonCommutativeColor)") ||
        !Check((bit & g.texture) != 0, "bits->nonCommutativeColor & bits->texture"))
      return false;
    const uint32_t layer = g.first + BitIndex(bit);
    bool lead = true;
    uint32_t reversed = GR_TEXOP_LOAD;
    // The pending load will now come after the layer meant to follow it, so that layer's operation
    // is turned round: 0, then 7 with MODULATE_ARG, becomes 13 on layer 1 and 22 on layer 0. Once
    // the load has gone out in an earlier pass there is nothing to reverse.
    if (g.firstIsLoad && ((g.texture | g.identity) & 1) && bit != 1) {
      reversed = GrTexOpReverse(m_texOp[layer]);
      if (!Check(reversed != GR_TEXOPS, "loadReversedOp != GR_TEXOPS")) return false;
      if (reversed > 15 && capacity < 2) lead = false;
    }
    if (lead) {
      m_loadReversedOp = reversed;
      const uint32_t argOp = GrTexFlagsArgOp(Flags(layer));
      // Alpha is computed only where the frame blend or the reversed operation reads it.
      const bool alpha = GrTexOpReadsAlpha(m_passOp) ||
                         (m_loadReversedOp != GR_TEXOP_LOAD && GrTexOpReadsAlpha(m_loadReversedOp));
      if (!Emit(argOp, alpha ? argOp : GR_TEXOP_KEEP, layer, int32_t(layer))) return false;
      g.texture &= ~bit;
      g.argument &= ~bit;
      g.nonCommutativeColor &= ~bit;
      *progress = true;
    }
  }
  // Texture stage.
  if (m_currentStage + 1 < capacity) {
    // The + 1 above keeps a slot for the frame-blend stage. The non-commutative layer is held back
    // for a leading stage.
    const uint32_t candidates = (g.texture | g.identity) & ~g.nonCommutativeColor;
    if (candidates) {
      const uint32_t bit = Lowest(candidates);
      const uint32_t layer = g.first + BitIndex(bit);
      const bool identity = (g.identity & bit) != 0;
      const int32_t texLayer = identity ? -1 : int32_t(layer);
      bool ok;
      if (m_currentStage == 0) {
        ok = Emit(GR_TEXOP_LOAD, GrTexOpReadsAlpha(m_passOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP,
                  layer, texLayer);
      } else {
        const uint32_t op = m_texOp[layer];
        // After a reversed lead, stage 1 must be the load, as only a load picks up
        // m_loadReversedOp below.
        if (!Check(GrTexOpIsLoad(op) || m_currentStage != 1 ||
                       m_loadReversedOp == GR_TEXOP_LOAD,
                   "CheckLoadOp(colorOp) || state->currentStage != 1 || state->loadReversedOp == "
                   "GR_TEXOP_LOAD"))
          return false;
        ok = Emit(op == GR_TEXOP_LOAD ? m_loadReversedOp : op, GR_TEXOP_KEEP, layer, texLayer);
      }
      if (!ok) return false;
      (identity ? g.identity : g.texture) &= ~bit;
      *progress = true;
    }
  }
  // Argument stage.
  if (m_currentStage + 1 < capacity && !(g.texture & ~g.nonCommutativeColor) &&
      (g.argument & ~g.nonCommutativeColor) &&
      !(m_currentStage == 1 && m_loadReversedOp != GR_TEXOP_LOAD)) {
    const uint32_t bit = Lowest(g.argument & ~g.nonCommutativeColor);
    const uint32_t layer = g.first + BitIndex(bit);
    const uint32_t flags = Flags(layer);
    const uint32_t argOp = GrTexFlagsArgOp(flags);
    bool ok;
    if (m_currentStage == 0) {
      if (!(flags & (GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_DXTL)) &&
          !Check((flags & GR_TEXFLAG_MODULATE_2X_ARG) != 0, "layerFlags & GR_TEXFLAG_MODULATE_2X_ARG"))
        return false;
      // This stage only loads the argument, so the argument's operation has to move to the frame
      // blend.
      m_passOp = argOp;
      ok = Emit(GR_TEXOP_LOAD, GrTexOpReadsAlpha(argOp) ? GR_TEXOP_LOAD : GR_TEXOP_KEEP, layer, -1);
    } else {
      ok = Emit(argOp, GR_TEXOP_KEEP, layer, -1);
    }
    if (!ok) return false;
    g.argument &= ~bit;
    *progress = true;
  }
  return true;
}

bool CPacker::ShouldClose() const {
  const Group& g = m_group;
  if (m_currentStage + 1 >= m_stageCount[m_currentPass]) return true;
  // What remains needs a leading stage, which exists only at stage 0. For 0 15+0x2 the pass closes
  // after the load, and layer 1 leads pass 1.
  if (g.nonCommutativeColor && (g.texture | g.argument) == g.nonCommutativeColor) return true;
  if (!GrTexOpIsLoad(m_passOp) && !GrTexOpIsClassA(m_passOp)) return true;
  // A load pass stays open while more layers follow, so 0 3 13 shares one pass; a class A pass
  // ends with its group, so 13 3 takes two.
  if (!(g.texture | g.argument) &&
      (GrTexOpIsClassA(m_passOp) || g.end == m_layerCount || g.endedAtNewPass))
    return true;
  return m_packedNewPass;
}

bool CPacker::ClosePass(uint32_t* lastPass, bool* done) {
  Group& g = m_group;
  // Frame-blend stage: the carried bits without the layer's own.
  const uint32_t carried = m_carried;
  if (!Emit(m_passOp, GR_TEXOPS, m_layerCount, -1)) return false;
  if (m_currentPass == m_pass) m_stages[m_currentStage - 1].texFlags = carried;
  if (g.identity & 1) g.identity &= ~1u;
  // An earlier pass must come out at exactly its delivered count; any other count means the layers
  // were split differently, and the requested pass would start from the wrong layer.
  if (!Check(m_currentPass == m_pass || m_currentStage == m_stageCount[m_currentPass],
             "(state.currentPass == state.pass) || (state.currentStage == "
             "stageCount[state.currentPass])") ||
      !Check(m_currentStage <= m_stageCount[m_currentPass],
             "state.currentStage <= stageCount[state.currentPass]"))
    return false;
  if (m_currentPass == m_pass) m_stageCount[m_pass] = m_currentStage;
  const bool last = !(g.texture | g.argument) && g.end == m_layerCount;
  if (last) *lastPass = 1;
  m_currentStage = 0;
  m_loadReversedOp = GR_TEXOP_LOAD;
  // NEW_PASS ends with its pass; CARRY stays set for the following ones.
  m_carried &= ~GR_TEXFLAG_NEW_PASS;
  m_packedNewPass = false;
  *done = last || m_currentPass == m_pass;
  return true;
}

bool CPacker::Run(uint32_t* lastPass) {
  *lastPass = 0;
  if (!FormGroup(0)) return false;
  bool continuing = false;
  for (;;) {
    // Opening a pass.
    m_passOp = continuing ? m_texOp[m_group.end - 1] : m_texOp[m_group.first];
    // Cycles, with the groups that join an open pass under a load-type operation.
    for (;;) {
      // A cycle that emits nothing while bits are pending and no closing rule holds would repeat
      // for ever; this flag catches it.
      bool progress = false;
      if (!Cycle(&progress)) return false;
      if (ShouldClose()) break;
      if (!m_group.Any()) {
        if (!FormGroup(m_group.end)) return false;
      } else if (!Check(progress, "progress")) {
        return false;
      }
    }
    bool done = false;
    if (!ClosePass(lastPass, &done)) return false;
    if (done) return m_currentPass == m_pass;
    ++m_currentPass;
    // Decides the next pass operation: the group's last layer when continuing, the first layer of
    // a new group otherwise. 0 13 13 13 at 3 stages gives pass 0 operation 0 and pass 1 operation
    // 13.
    continuing = m_group.Any();
    if (!continuing && !FormGroup(m_group.end)) return false;
  }
}

}  // namespace

// stages needs room for stageCount[pass] entries. After a failed check some may already be
// written, while stageCount[pass] still holds the capacity.
bool GrStageBuildPass(uint32_t layerCount, const uint32_t* texOp, const uint32_t* texFlags,
                      uint32_t pass, uint32_t* stageCount, GrStageDef* stages, uint32_t* lastPass,
                      bool checked) {
  CPacker packer(layerCount, texOp, texFlags, pass, stageCount, stages, checked);
  return packer.Run(lastPass);
}
