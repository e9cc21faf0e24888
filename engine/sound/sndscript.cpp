// The sound script machine (sndscript.h).
#include "engine/sound/sndscript.h"

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/sound/sndroom.h"
#include "engine/sound/sndscript_internal.h"
#include "engine/sound/sound.h"

namespace {

// Interprets small bytecode programs that start sounds and music. SndScriptCodeLoad copies the
// strings and instructions of a chunk file into a code object, which its contexts share by
// reference. SndScriptRun executes one context until it waits, ends or reaches the step limit, and
// returns the delay to the next run. Opcodes prepare the play record m_info step by step; opcode
// 13 then starts a child from it through StartChild and puts the template flags back. The stop,
// reset, volume and position calls act on the child and music handles the context holds.
constexpr uint8_t kEnd = 10;
// Longest wait in ms that opcode 11 accepts; a longer one ends the script.
constexpr uint32_t kMaxWait = 300000;
// Room for a full script folder plus a name of the same length, each with its ending zero.
constexpr unsigned kPathChars = 2 * (SND_CACHE_MAX_PATH + 1);

// Shared by all contexts: SndScriptRun writes both at its end, whichever way its loop was left.
uint32_t s_lastSteps;
uint32_t s_mostSteps;

// Logs a refusal once per script code.
void LogOnce(CSndScriptContext* context, uint32_t what, const char* text) {
  // The bits lie in the code object, so two contexts playing the same script share them and a
  // message appears once for both.
  CSndScriptCode* code = context->m_code;
  if (code->m_logged & what) return;
  code->m_logged |= what;
  LogMsgA(2, "Sound script: %s", text);
}

// --- the stack
int32_t Pop(CSndScriptContext* c) {
  // An empty stack never underflows: it gives whatever slot 0 last held. After push 4 and two
  // pops, both pops return 4.
  if (!c->m_stackCount) return c->m_stack[0];
  return c->m_stack[--c->m_stackCount];
}
int32_t& Peek(CSndScriptContext* c) {
  // The caller writes through the returned reference, so an empty stack first takes slot 0 back
  // into use with its old value.
  if (!c->m_stackCount) c->m_stackCount = 1;
  return c->m_stack[c->m_stackCount - 1];
}
void Push(CSndScriptContext* c, int32_t value) {
  // A push onto 32 values is dropped without ending the script; the top stays as it was.
  if (c->m_stackCount < SND_SCRIPT_STACK) c->m_stack[c->m_stackCount++] = value;
}
int32_t PopIn(CSndScriptContext* c, int32_t lo, int32_t hi) {
  const int32_t v = Pop(c);
  // A value outside the range becomes lo, not the nearer end: 5 in -10000..0 gives -10000.
  return v < lo || v > hi ? lo : v;
}
// Scripts have only integers, so fractions travel as hundredths: 150 means 1.5.
float PopHundredths(CSndScriptContext* c) { return float(Pop(c)) / 100.0f; }
float PopHundredthsIn(CSndScriptContext* c, float lo, float hi) {
  const float v = PopHundredths(c);
  return v < lo || v > hi ? lo : v;
}
int32_t& Variable(CSndScriptContext* c, uint8_t index) {
  // An index byte of 32 or more falls back to variable 0, which keeps each access inside the
  // array.
  return c->m_variables[index < SND_SCRIPT_VARIABLES ? index : 0];
}

// Any other mode, such as 0 or the 3 that marks a mode not yet fetched, adds no flags.
uint32_t Mode3dFlags(uint32_t mode) {
  if (mode == 1) return SND_FLAG_3D | SND_FLAG_RANGE;
  if (mode == 2) return SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE;
  return 0;
}

// The file path of string index, joined to the script's folder; false for an
// index outside the strings or a name that may not name a file.
bool ResolvePath(CSndScriptContext* c, int32_t index, wchar path[kPathChars]) {
  CSndScriptCode* code = c->m_code;
  // The cast turns a negative index into a huge one, so one comparison refuses both ends.
  if (uint32_t(index) >= code->m_index.Count()) return false;
  const wchar* name = code->m_strings.Data() + code->m_index.Data()[index];
  if (!PathIsSafeDataName(name)) {
    LogOnce(c, SND_SCRIPT_LOGGED_NAME, "a child or music name that is no relative path is refused");
    return false;
  }
  // With no folder known, or a name that is itself a file id, there is nothing to join and the
  // name is used as it is.
  if (!code->m_directory[0] || FileIdFromPath(name)) {
    if (StrLen(name) >= kPathChars) return false;
    StrCopy(path, name, kPathChars);
    return true;
  }
  // The 2 leaves room for a separator and the ending zero.
  if (StrLen(code->m_directory) + StrLen(name) + 2 >= kPathChars) return false;
  PathCombine(path, code->m_directory, name, kPathChars);
  return true;
}

void StartMusic(CSndScriptContext* c, int32_t index, uint32_t a, uint32_t b, uint32_t cc) {
  wchar path[kPathChars];
  // Resolved before anything changes, so a bad index or name leaves the current music playing and
  // the flags untouched.
  if (!ResolvePath(c, index, path)) return;
  c->m_info.flags = (c->m_info.flags & ~SND_FLAG_TYPE_MASK) | 3;
  MusicSetScriptRequest(a, b, cc);
  // A context holds one music handle at most, so the old one is given up before the new one
  // replaces it.
  HandleCloseSafe(c->m_music);
  c->m_music = MusicCreate(path, &c->m_info);
}

void StartChild(CSndScriptContext* c, int32_t index) {
  SndPlayRecord& info = c->m_info;
  // Type 3, set by opcode 24 from a category or left by opcode 26, turns a child into music. This
  // path starts no child handle and skips the sound cap below.
  if ((info.flags & SND_FLAG_TYPE_MASK) == 3) {
    info.flags |= SND_FLAG_MUSIC;
    StartMusic(c, index, 0, 0, 0);
    return;
  }
  // The cap first: a script that starts children in a loop while every sound
  // slot is taken (thousands of scripts starting themselves) costs no path
  // and no handle for each refused child.
  if (SndSoundCount() >= SndMaxSounds()) {
    LogOnce(c, SND_SCRIPT_LOGGED_SOUNDS, "the sound cap refused a child");
    return;
  }
  // The category's mode is fetched by the first child that gets this far and kept in m_mode3d;
  // later children of the context use the same mode even if their category differs.
  if (c->m_mode3d == 3) c->m_mode3d = SndCategoryLookup(info.category)->Get3dMode();
  info.flags |= Mode3dFlags(c->m_mode3d);
  wchar path[kPathChars];
  if (!ResolvePath(c, index, path)) return;
  bool capped = false;
  HSound child = SndStartSound(path, &info, &capped);
  if (capped) {
    LogOnce(c, SND_SCRIPT_LOGGED_SOUNDS, "the sound cap refused a child");
    HandleCloseSafe(child);  // a handle of no sound
    return;
  }
  // From here the context owns the handle and closes it when the child ends, or on stop, reset or
  // destruction.
  if (child) c->m_children.Push(child);
}

void AddEnvelopeKey(CSndScriptContext* c, SndEnvelope* envelope, float value, int32_t time) {
  // A refused key is logged only when the envelope is full or one key short of it; a key refused
  // for another reason passes silently.
  if (!envelope->AddKey(value, uint32_t(time)) && envelope->Count() >= SND_ENVELOPE_MAX_KEYS - 1)
    LogOnce(c, SND_SCRIPT_LOGGED_ENVELOPE, "an envelope is full");
}

SndKeyValue* FindLocal(CSndScriptContext* c, uint32_t key) {
  // The result points into m_locals, so use it before another key is pushed there.
  for (SndKeyValue& pair : c->m_locals)
    if (pair.key == key) return &pair;
  return nullptr;
}

void SetLocal(CSndScriptContext* c, uint32_t key, uint32_t value) {
  // Looked up before the cap is tested, so a known key can still change when the 256 places are
  // taken.
  if (SndKeyValue* pair = FindLocal(c, key)) {
    pair->value = value;
    return;
  }
  if (c->m_locals.Count() >= SND_SCRIPT_MAX_LOCALS) {
    LogOnce(c, SND_SCRIPT_LOGGED_LOCALS, "too many local parameters");
    return;
  }
  c->m_locals.Push({key, value});
}

void SetGlobal(CSndScriptContext* c, uint32_t key, uint32_t value) {
  // Only a new key counts against the cap; an existing parameter can always be overwritten.
  if (!SndHasParam(key) && SndGetParamCount() >= SND_SCRIPT_MAX_GLOBALS) {
    LogOnce(c, SND_SCRIPT_LOGGED_GLOBALS, "too many global parameters");
    return;
  }
  SndSetParam(key, value);
}

int32_t RandomIn(int32_t lo, int32_t hi) {
  // The ends go in as unsigned bit patterns and the draw is cast back, so -3 travels as
  // 0xFFFFFFFD. Both ends can be drawn.
  return int32_t(SndScriptRandom().GetRange(uint32_t(lo), uint32_t(hi)));
}

void CloseChildren(CSndScriptContext* c) {
  // Closing gives up the handles but does not fade or stop anything itself; SndScriptStop does
  // that beforehand.
  for (HSound child : c->m_children) HandleClose(child);
  c->m_children.Clear();
  HandleCloseSafe(c->m_music);
  // Cleared so that the destructor or the next StartMusic does not close the same handle twice.
  c->m_music = nullptr;
}

// The operand bytes after each opcode.
unsigned OperandBytes(uint8_t op) {
  // Opcodes 0 and 1 carry a variable index, 2 a 32-bit literal and 7 to 9 a 16-bit jump target.
  // Unknown opcodes also get 0 here; SndScriptRun refuses them before they execute.
  if (op <= 1) return 1;
  if (op == 2) return 4;
  if (op >= 7 && op <= 9) return 2;
  return 0;
}

}  // namespace

// The reference keeps the code alive while the context exists, even after the code's own handle is
// closed.
CSndScriptContext::CSndScriptContext(CSndScriptCode* code) : m_code(code) { code->AddRef(); }

CSndScriptContext::~CSndScriptContext() {
  CloseChildren(this);
  m_code->Release();
}

CSndScriptContext* SndScriptGetContext(HSndScriptContext context) {
  auto* c = HandleGet<CSndScriptContext>(context, SND_SCRIPT_CONTEXT_KEY);
  ASSERTMSG(c, "context");
  return c;
}

CRandom& SndScriptRandom() {
  // One generator serves every script, so seeding it fixes the draws of whichever script runs
  // next.
  static CRandom random;
  return random;
}

uint32_t SndScriptLastSteps() { return s_lastSteps; }
uint32_t SndScriptMostSteps() { return s_mostSteps; }
void SndScriptResetSteps() { s_lastSteps = s_mostSteps = 0; }

HSndScriptCode SndScriptCodeLoad(const wchar* path, HRiff riff) {
  if (!riff) return nullptr;
  auto* code = new CSndScriptCode;
  // A file id has no folder, so m_directory stays empty and ResolvePath takes the names unjoined.
  if (path && !FileIdFromPath(path))
    PathGetDirectory(code->m_directory, path, SND_CACHE_MAX_PATH + 1);
  unsigned bytes = 0;
  if (const void* data = RiffChunkLock(riff, SND_SCRIPT_CHUNK_STRINGS, &bytes)) {
    const unsigned chars = bytes / 2;  // an odd last byte is ignored
    const auto* p = static_cast<const uint8_t*>(data);
    code->m_strings.SetCount(chars + 1);
    wchar* out = code->m_strings.Data();
    uint32_t start = 0;
    // Each zero closes a string and records its start. The characters a, 0, b, c give start 0 at i
    // = 1, then leave start at 2; since 2 < 4, the line after the loop adds the unended "bc".
    // Empty strings get an entry too, so later indexes do not shift.
    for (unsigned i = 0; i < chars; ++i) {
      out[i] = wchar(LoadU16(p + 2 * i));
      if (!out[i]) {
        code->m_index.Push(start);
        start = i + 1;
      }
    }
    out[chars] = 0;
    if (start < chars) code->m_index.Push(start);  // the added zero ends it
    RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_STRINGS);
  }
  bytes = 0;
  if (const void* data = RiffChunkLock(riff, SND_SCRIPT_CHUNK_CODE, &bytes)) {
    code->m_code.SetCount(bytes);
    if (bytes) MemCopy(code->m_code.Data(), data, bytes);
    RiffChunkUnlock(riff, SND_SCRIPT_CHUNK_CODE);
  }
  // Code that runs past its last instruction meets this end, and a file without a code chunk still
  // has one instruction to execute.
  code->m_code.Push(kEnd);
  return HandleCreate(code, "HSndScriptCode", SND_SCRIPT_CODE_KEY, nullptr, nullptr);
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode codeHandle, const float* position,
                                         float range, uint32_t flags) {
  auto* code = HandleGet<CSndScriptCode>(codeHandle, SND_SCRIPT_CODE_KEY);
  ASSERTMSG(code, "code");
  auto* c = new CSndScriptContext(code);
  // Only the masked flags pass from the sound to its children; the type is set to 1 whatever the
  // sound had.
  c->m_info.flags = (flags & 0x8001A000u) | 1;
  c->m_info.position[0] = position[0];
  c->m_info.position[1] = position[1];
  c->m_info.position[2] = position[2];
  c->m_info.range = range;
  // The state that opcode 13 returns to after each child.
  c->m_savedFlags = c->m_info.flags;
  return HandleCreate(c, "HSndScriptContext", SND_SCRIPT_CONTEXT_KEY, nullptr, nullptr);
}

uint32_t SndScriptRun(HSndScriptContext context) {
  CSndScriptContext* c = SndScriptGetContext(context);
  // Children that ended leave; the last takes the freed place.
  for (unsigned i = 0; i < c->m_children.Count();) {
    HSound child = c->m_children.Data()[i];
    if (SndIsActive(child)) {
      ++i;
      continue;
    }
    HandleClose(child);
    // i stays where it is, so the handle moved here is checked in the next pass.
    c->m_children.Data()[i] = *c->m_children.Last();
    c->m_children.SetCount(c->m_children.Count() - 1);
  }
  if (c->m_music && !MusicIsActive(c->m_music)) {
    HandleClose(c->m_music);
    c->m_music = nullptr;
  }

  const uint8_t* code = c->m_code->m_code.Data();
  const int32_t size = int32_t(c->m_code->m_code.Count());
  SndPlayRecord& info = c->m_info;
  uint32_t steps = 0;
  uint32_t result = 0;
  bool waiting = false;
  // A finished script has m_pc -1, and a jump past the code leaves m_pc out of range; either way
  // this run and all later ones execute nothing.
  while (c->m_pc >= 0 && c->m_pc < size) {
    // Reaching the limit ends the script for good rather than pausing it. The count starts at 0 in
    // each run, so a long loop must contain a wait.
    if (steps >= SND_SCRIPT_MAX_STEPS) {
      c->m_pc = -1;
      break;
    }
    const uint8_t op = code[c->m_pc];
    const int32_t length = 1 + int32_t(OperandBytes(op));
    // The whole instruction must fit before any operand byte is read.
    if (op >= SND_SCRIPT_OPCODES || c->m_pc + length > size) {
      c->m_pc = -1;
      break;
    }
    const uint8_t* operand = code + c->m_pc + 1;
    // Jumps, the end and opcode 27 replace next; m_pc itself changes only after the switch.
    int32_t next = c->m_pc + length;
    ++steps;
    switch (op) {
      case 0: Push(c, Variable(c, operand[0])); break;
      // Peek, not Pop: the stored value stays on the stack and needs opcode 3 to remove it.
      case 1: Variable(c, operand[0]) = Peek(c); break;
      case 2: Push(c, int32_t(LoadU32(operand))); break;
      case 3: Pop(c); break;
      case 4: {
        const int32_t b = Pop(c);
        int32_t& t = Peek(c);
        // Added as unsigned so that overflow wraps: 0x7FFFFFFF + 1 gives INT32_MIN, where signed
        // addition would be undefined.
        t = int32_t(uint32_t(t) + uint32_t(b));
        break;
      }
      case 5: {
        const int32_t b = Pop(c);
        int32_t& t = Peek(c);
        t = int32_t(uint32_t(t) - uint32_t(b));
        break;
      }
      case 6: {
        const int32_t b = Pop(c);
        int32_t& t = Peek(c);
        // The value pushed first is the left side: push 3, push 5 gives 1.
        t = t < b;
        break;
      }
      case 7:
        // Targets are absolute byte offsets from the start of the code; the loop condition catches
        // one that lies beyond it.
        if (Pop(c) == 0) next = LoadU16(operand);
        break;
      case 8:
        if (Pop(c) != 0) next = LoadU16(operand);
        break;
      case 9: next = LoadU16(operand); break;
      case 10: next = -1; break;
      case 11: {
        const int32_t d = Pop(c);
        if (d < 1 || uint32_t(d) > kMaxWait) {
          // A bad wait still returns 1, so the run counts as waiting; the next run then finds m_pc
          // at -1.
          next = -1;
          result = 1;
        } else {
          result = uint32_t(d);
        }
        waiting = true;
        break;
      }
      case 12: {
        // Declarators are initialized from left to right, so b is the top of the stack and cc the
        // value below it. Their order does not matter to the draw.
        const int32_t b = Pop(c), cc = Pop(c);
        Push(c, RandomIn(b < cc ? b : cc, b < cc ? cc : b));
        break;
      }
      case 13:
        StartChild(c, Pop(c));
        // Happens even when the child was refused. Pan, volume, frequency, duration and category
        // keep their values, but the flags set for them since the last child are dropped.
        info.flags = c->m_savedFlags;
        info.volumeEnvelope.Clear();
        info.frequencyEnvelope.Clear();
        info.panEnvelope.Clear();
        break;
      case 14:
        info.pan = PopHundredthsIn(c, -1.0f, 1.0f);
        info.flags |= SND_FLAG_PAN;
        break;
      case 15:
        info.volume = SndVolumeToDb(PopHundredthsIn(c, 0.0f, 1.0f));
        info.flags |= SND_FLAG_VOLUME;
        break;
      case 16:
        info.frequency = PopHundredthsIn(c, 0.2f, 2.0f);
        info.flags |= SND_FLAG_FREQUENCY;
        break;
      case 17: {
        const int32_t m = Pop(c);
        // Pan set earlier for this child wins over a 3D mode; modes other than 1 and 2 are
        // ignored.
        if ((m == 1 || m == 2) && !(info.flags & SND_FLAG_PAN)) info.flags |= Mode3dFlags(uint32_t(m));
        break;
      }
      // The value is unused, but it must leave the stack.
      case 18: PopIn(c, 0, 4); break;
      case 19: {
        const int32_t d = Pop(c);
        info.duration = d;
        // Duration 0 asks for a loop, which a script started without a handle does not get. The
        // test reads m_savedFlags, the flags taken from the sound itself.
        if (d)
          info.flags |= SND_FLAG_DURATION;
        else if (!(c->m_savedFlags & SND_FLAG_HANDLELESS))
          info.flags |= SND_FLAG_LOOPING;
        break;
      }
      case 20: {
        // The value lies on top and the time below: push 1000, push -300 sets -300 at 1000.
        const int32_t v = PopIn(c, -10000, 0), t = Pop(c);
        AddEnvelopeKey(c, &info.volumeEnvelope, float(v), t);
        info.flags |= SND_FLAG_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
        break;
      }
      case 21: {
        // Popped in a statement of its own: the evaluation order of call arguments is unspecified,
        // so two pops inside one call could swap value and time.
        const float p = PopHundredthsIn(c, -1.0f, 1.0f);
        AddEnvelopeKey(c, &info.panEnvelope, p, Pop(c));
        info.flags |= SND_FLAG_PAN | SND_FLAG_PAN_ENVELOPE;
        break;
      }
      case 22: {
        const float f = PopHundredthsIn(c, 0.2f, 2.0f);
        AddEnvelopeKey(c, &info.frequencyEnvelope, f, Pop(c));
        info.flags |= SND_FLAG_FREQUENCY | SND_FLAG_FREQUENCY_ENVELOPE;
        break;
      }
      case 23:
        info.volume = PopIn(c, -10000, 0);
        info.flags |= SND_FLAG_VOLUME;
        break;
      case 24:
        // The old type bits must go first, since the category's type is only ORed in.
        info.flags = (info.flags & ~SND_FLAG_TYPE_MASK) | SND_FLAG_CATEGORY;
        info.category = uint32_t(Pop(c));
        info.flags |= SndCategoryLookup(info.category)->GetSoundType();
        break;
      case 25: Push(c, int32_t(SndGetParam(SND_PARAM_MUSIC_STATE))); break;
      case 26: {
        const int32_t i = Pop(c), a = Pop(c), b = Pop(c), cc = Pop(c);
        StartMusic(c, i, uint32_t(a), uint32_t(b), uint32_t(cc));
        break;
      }
      case 27:
        if (c->m_children.Count() || c->m_music) {
          // The instruction repeats itself every 500 ms. The clean-up at the start of a run
          // removes what has ended, so the script moves on once nothing is left.
          next = c->m_pc;
          result = 500;
          waiting = true;
        }
        break;
      case 28: {
        const int32_t b = Pop(c);
        int32_t& t = Peek(c);
        t = t == b;
        break;
      }
      case 29:
        c->m_signalValue = Pop(c);
        c->m_signal = true;
        break;
      case 30: Push(c, MusicIsActive(c->m_music) ? 1 : 0); break;
      case 31: MusicFadeAll(); break;
      case 32: SndSetMusicState(uint32_t(Pop(c)), 0); break;
      case 33: Push(c, int32_t(info.flags & SND_FLAG_PRIORITY)); break;
      case 34: Push(c, int32_t(SndGetParam(SND_PARAM_MUSIC_MAP))); break;
      case 35: {
        const uint32_t n = uint32_t(Pop(c));
        // The mask keeps the shift below 32. The result is the bit itself, not 1: bit 4 gives 16
        // when set.
        Push(c, int32_t((1u << (n & 31)) & SndGetParam(SND_PARAM_MUSIC_MAP)));
        break;
      }
      case 36: info.flags |= SND_FLAG_LEVEL; break;
      case 37: SndInvokeCallback(uint32_t(Pop(c))); break;
      case 38: MusicStopAll(uint32_t(Pop(c))); break;
      case 39: {
        const int32_t b = Pop(c), cc = Pop(c), x = Pop(c);
        const int32_t lo = b < cc ? b : cc, hi = b < cc ? cc : b;
        // 64 bits, because the width of the full int32 range does not fit in 32.
        int64_t v = RandomIn(lo, hi);
        if (v == x) {
          const int64_t span = int64_t(hi) - lo - 1;
          // Moves a hit on x by 1 to span places, wrapping past hi, so it cannot come back to x.
          // With 3..7 and x = 4, span is 3 and the result 5, 6 or 7. In a range of two values it
          // takes the other; a range of one value has only that to give.
          v += SndScriptRandom().GetRange(1, uint32_t(span > 1 ? span : 1));
          if (v > hi) v -= int64_t(hi) - lo + 1;
        }
        Push(c, int32_t(v));
        break;
      }
      case 40: {
        const int32_t b = Pop(c);
        int32_t& t = Peek(c);
        t = t != b;
        break;
      }
      case 41: {
        const int32_t type = Pop(c);
        float scale = PopHundredths(c);
        const int32_t ms = Pop(c);
        // All three values are popped before this test, so a bad type leaves the stack balanced.
        if (type >= 0 && uint32_t(type) < SND_NUM_TYPES) {
          // Clamped to the nearer end, unlike PopIn: 250 hundredths become 1.0, not 0.
          scale = scale < 0.0f ? 0.0f : scale > 1.0f ? 1.0f : scale;
          SndFadeType(uint32_t(type), scale, uint32_t(ms));
        }
        break;
      }
      case 42: {
        float level = PopHundredths(c);
        const int32_t ms = Pop(c);
        level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
        SndOcclusionFloorStart(level, uint32_t(ms));
        break;
      }
      case 43: info.range = float(Pop(c)) * 12.0f; break;
      case 44: {
        const uint32_t key = uint32_t(Pop(c)), value = uint32_t(Pop(c));
        SetLocal(c, key, value);
        break;
      }
      case 45: {
        const SndKeyValue* pair = FindLocal(c, uint32_t(Pop(c)));
        // A key that was never set reads as 0.
        Push(c, pair ? int32_t(pair->value) : 0);
        break;
      }
      case 46: {
        const uint32_t key = uint32_t(Pop(c)), value = uint32_t(Pop(c));
        SetGlobal(c, key, value);
        break;
      }
      case 47: Push(c, int32_t(SndGetParam(uint32_t(Pop(c))))); break;
      default: break;
    }
    // Stored before the loop is left, so a waiting script resumes after its wait.
    c->m_pc = next;
    if (waiting) break;
  }
  s_lastSteps = steps;
  if (steps > s_mostSteps) s_mostSteps = steps;
  if (waiting) return result;
  // A script that has ended is still polled every 100 ms while a child or music lasts; 0 comes
  // only when nothing is left.
  return c->m_children.Count() || c->m_music ? 100 : 0;
}

void SndScriptStop(HSndScriptContext context, uint32_t fadeMs) {
  CSndScriptContext* c = SndScriptGetContext(context);
  c->m_pc = -1;
  // The fade needs the handles, so it comes before CloseChildren.
  for (unsigned i = 0; i < c->m_children.Count(); ++i) SndStopSound(c->m_children.Data()[i], fadeMs);
  CloseChildren(c);
}

void SndScriptReset(HSndScriptContext context) {
  CSndScriptContext* c = SndScriptGetContext(context);
  // Local parameters, the play record, the fetched 3D mode and the signal survive a reset.
  CloseChildren(c);
  c->m_pc = 0;
  c->m_stackCount = 0;
  // Needed besides the zero count, because popping an empty stack reads slot 0.
  for (int32_t& v : c->m_stack) v = 0;
  for (int32_t& v : c->m_variables) v = 0;
}

void SndScriptSetVolume(HSndScriptContext context, float volume) {
  CSndScriptContext* c = SndScriptGetContext(context);
  // Reaches only the children held now; the template is unchanged, so a child started later does
  // not get this volume.
  for (unsigned i = 0; i < c->m_children.Count(); ++i)
    SndSetOwnVolume(c->m_children.Data()[i], volume);
  if (c->m_music) MusicSetVolume(c->m_music, volume);
}

void SndScriptSetPosition(HSndScriptContext context, const float* position) {
  CSndScriptContext* c = SndScriptGetContext(context);
  c->m_info.position[0] = position[0];
  c->m_info.position[1] = position[1];
  c->m_info.position[2] = position[2];
  for (unsigned i = 0; i < c->m_children.Count(); ++i)
    if (CSoundImp* child = SndFromHandle(c->m_children.Data()[i])) child->SetPosition(position);
}

float SndScriptGetLevel(HSndScriptContext context) {
  CSndScriptContext* c = SndScriptGetContext(context);
  for (unsigned i = 0; i < c->m_children.Count(); ++i)
    if (const float level = SndGetLevel(c->m_children.Data()[i])) return level;
  return 0.0f;
}

bool SndScriptTakeSignal(HSndScriptContext context) {
  CSndScriptContext* c = SndScriptGetContext(context);
  const bool raised = c->m_signal;
  // Only the flag is cleared; the value stays readable through SndScriptGetSignalValue.
  c->m_signal = false;
  return raised;
}

int32_t SndScriptGetSignalValue(HSndScriptContext context) {
  return SndScriptGetContext(context)->m_signalValue;
}

void SndScriptSetParam(HSndScriptContext context, uint32_t key, uint32_t value) {
  // Goes into the same table opcode 45 reads, under the same cap of 256 keys.
  SetLocal(SndScriptGetContext(context), key, value);
}
