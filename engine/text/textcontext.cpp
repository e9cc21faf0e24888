// The text context of each event context, made and freed through context
// slot 6, and its scratch buffers.
#include "base/rtl/prop.h"
#include "engine/text/textint.h"

namespace {

void* TextContextCreate() { return new TextContext; }

void FreeBuffers(LIST_DECLARE(TextBuffer, link) & list) {
  while (TextBuffer* buffer = list.PopHead()) delete buffer;
}

void TextContextDestroy(void* object) { delete static_cast<TextContext*>(object); }

// Registered before main, so every event context made later has its text context.
[[maybe_unused]] const bool s_registered =
    (PropSetCreateProc(PROP_SLOT_TEXT, TextContextCreate),
     PropSetDestroyProc(PROP_SLOT_TEXT, TextContextDestroy), true);

}  // namespace

// TextDecoderDestroy deletes the jobs first, running or idle, so a decode still waiting ends here
// without its result function being called.
TextContext::~TextContext() {
  TextDecoderDestroy(this);
  TextCacheDestroy(this);
  FreeBuffers(inUse);
  FreeBuffers(freeList);
}

TextContext* TextGetContext() {
  auto* context = static_cast<TextContext*>(PropGet(PROP_SLOT_TEXT));
  ASSERTMSG(context, "context");
  return context;
}

// The context keeps ownership. The pointer holds until the next TextRecycleBuffers, which may
// delete the buffer or leave it to be handed out again; nothing here clears what a reused buffer
// held.
TextBuffer* TextAcquireBuffer(TextContext* context) {
  TextBuffer* buffer = context->freeList.PopHead();
  if (buffer) {
    ASSERTMSG(context->freeCount, "m_freeCount");
    --context->freeCount;
  } else {
    buffer = new TextBuffer;
  }
  context->inUse.InsertTail(buffer);
  ++context->inUseCount;
  return buffer;
}

void TextRecycleBuffers() {
  TextContext* context = TextGetContext();
  context->freeList.Splice(&context->inUse);
  // The count must follow the splice, since the trim below and the assert in TextAcquireBuffer
  // rely on it: 2 free and 3 in use become 5 free.
  context->freeCount += context->inUseCount;
  context->inUseCount = 0;
  while (context->freeCount > TEXT_MAX_FREE_BUFFERS) {
    delete context->freeList.PopHead();
    --context->freeCount;
  }
}

uint32_t TextGetLanguage() { return TextGetContext()->language; }

// A decode copies the language when it starts, so a change reaches only later TextDecode calls.
void TextSetLanguage(uint32_t language) {
  ASSERTMSG(language < LANGUAGES, "language < LANGUAGES");
  TextGetContext()->language = language;
}

void TextSetPlayerSex(uint32_t flag) { TextGetContext()->playerSex = flag; }

// The array is kept by pointer, not copied, so it must stay valid while the context uses it. Once
// a non-zero count is set, a later call may change the array but not the count.
void TextSetSecureStrings(uint32_t count, const uint32_t* bits) {
  TextContext* context = TextGetContext();
  ASSERTMSG(!context->secureCount || (context->secureCount == count),
            "!context->strCount || (context->strCount == count)");
  context->secureCount = count;
  context->secureBits = bits;
}
