// The script code and context objects, for the script machine and its tests.
#pragma once

#include "engine/sound/music.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndscript.h"

// What one script code has logged already (each once).
enum : uint32_t {
  SND_SCRIPT_LOGGED_SOUNDS = 1,
  SND_SCRIPT_LOGGED_NAME = 2,
  SND_SCRIPT_LOGGED_ENVELOPE = 4,
  SND_SCRIPT_LOGGED_LOCALS = 8,
  SND_SCRIPT_LOGGED_GLOBALS = 16,
};

class CSndScriptCode final : public CHandleObject {
 public:
  TArray<uint8_t> m_code{256};
  TArray<wchar> m_strings{128};
  TArray<uint32_t> m_index{64};  // where each string starts in m_strings
  wchar m_directory[SND_CACHE_MAX_PATH + 1] = {};
  uint32_t m_logged = 0;
};

class CSndScriptContext final : public CHandleObject {
 public:
  explicit CSndScriptContext(CSndScriptCode* code);
  ~CSndScriptContext() override;

  CSndScriptCode* m_code;
  SndPlayRecord m_info;
  TArray<HSound> m_children{64};
  HMusic m_music = nullptr;
  bool m_signal = false;
  int32_t m_signalValue = -1;
  uint32_t m_savedFlags = 0;
  uint32_t m_mode3d = 3;  // not fetched
  int32_t m_pc = 0;
  uint32_t m_stackCount = 0;
  int32_t m_stack[SND_SCRIPT_STACK] = {};
  int32_t m_variables[SND_SCRIPT_VARIABLES] = {};
  TArray<SndKeyValue> m_locals{16};
};

CSndScriptContext* SndScriptGetContext(HSndScriptContext context);
