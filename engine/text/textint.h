// The text context: the per-event-context state of the text service.
#pragma once

#include "engine/text/text.h"

struct TextContext {
  // Scratch buffers handed out since the last recycle, and idle ones.
  unsigned inUseCount = 0;
  LIST_DECLARE(TextBuffer, link) inUse;
  unsigned freeCount = 0;
  LIST_DECLARE(TextBuffer, link) freeList;
  // The parser call under way, for its diagnostics; null between calls.
  const wchar* parserDataStart = nullptr;
  const wchar* parserDataEnd = nullptr;
  uint32_t parserSubstituteId = 0;
  const wchar* parserSubstituteTemplate = nullptr;  // 0-terminated
  uint32_t playerSex = 0;
  uint32_t language = 0;
  uint32_t secureCount = 0;
  const uint32_t* secureBits = nullptr;
};

constexpr unsigned TEXT_MAX_FREE_BUFFERS = 16;

// The calling thread's text context (asserted present).
TextContext* TextGetContext();
// A scratch buffer of the context; the caller empties it.
TextBuffer* TextAcquireBuffer(TextContext* context);
