// Decoded text for frames: a coded string is decoded by the text service and
// delivered to the frame as message 54 with the caller's key.
#include "engine/frame/frdecode.h"

#include "engine/frame/frameint.h"
#include "engine/text/text.h"

namespace {

// Each request is keyed by frame id and key and waits in one hash table. FrameDecodeText adds it
// and passes its address to the text service as the callback parameter, so the request must live
// until one of two ends. ResultFunc deletes it and sends the text, or Cancel withdraws it, for a
// newer request of the same key or through FrDecodeCancel.
struct FrDecodeKey {
  FrameId frameId = 0;
  uint32_t key = 0;
  uint32_t GetHash() const { return ByteHashAppend(ByteHash32(frameId), &key, sizeof(key)); }
  bool operator==(const FrDecodeKey& other) const {
    return frameId == other.frameId && key == other.key;
  }
};
struct FrDecodeRequest : FrDecodeKey {
  THashLink<FrDecodeRequest> link;
  FrDecodeRequest() { HashLinkInit(&link); }
};
using FrDecodeTable = HASHTABLE_DECLARE(FrDecodeRequest, FrDecodeKey, link);

// Process-wide, on the interactive thread; never destroyed.
FrDecodeTable& Requests() {
  static auto* table = new FrDecodeTable;
  return *table;
}

void ResultFunc(uintptr_t param, const wchar* text) {
  auto* request = reinterpret_cast<FrDecodeRequest*>(param);
  ASSERTMSG(request, "ptr");
  FrameMsgDecodedText msg{request->key, text};
  // Copied out because the request is deleted before the send; a handler asking again for the same
  // key then finds no old entry to cancel.
  FrameId frameId = request->frameId;
  delete request;  // leaves the table
  // Looked up by id, as the frame may be gone; the text is then dropped.
  if (IFrame* frame = IdMgrFind(frameId)) frame->msg.Send(FRAME_MSG_DECODED_TEXT, &msg, nullptr);
}

void Cancel(FrDecodeRequest* request) {
  request->link.Unlink();
  TextDecodeCancel(ResultFunc, reinterpret_cast<uintptr_t>(request));
  delete request;
}

}  // namespace

TextDecodeJob* FrameDecodeText(FrameId frameId, const wchar* coded, uint32_t key) {
  ASSERTMSG(coded, "string");
  ASSERTMSG(frameId, "frameId");
  FrameValidate(frameId);
  auto* request = new FrDecodeRequest;
  request->frameId = frameId;
  request->key = key;
  while (FrDecodeRequest* earlier = Requests().Find(*request)) Cancel(earlier);
  Requests().Add(request);
  return TextDecode(coded, ResultFunc, reinterpret_cast<uintptr_t>(request));
}

void FrDecodeCancel(IFrame* frame) {
  FrameId frameId = frame->msg.m_id;
  FrDecodeTable& requests = Requests();
  FrDecodeRequest* next;
  for (FrDecodeRequest* request = requests.Head(); request; request = next) {
    // Fetched first, since Cancel deletes the request.
    next = requests.Next(request);
    if (request->frameId == frameId) Cancel(request);
  }
}
