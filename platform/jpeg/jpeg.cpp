#include "platform/jpeg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <mutex>

#include <jpeglib.h>

namespace {

std::once_flag s_once;
bool s_ready = false;
bool s_failSetUp = false;
unsigned s_attempts = 0;

constexpr size_t kBufferBytes = 16384;

// The error manager: libjpeg's default error exit ends the process, this one
// jumps back to the encode call; messages are silenced.
struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(error->jump, 1);
}
void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

// The destination manager: a fixed buffer handed to the sink whenever it fills.
struct Destination {
  jpeg_destination_mgr base;
  JpegSink sink;
  void* context;
  JOCTET buffer[kBufferBytes];
};

void InitDestination(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kBufferBytes;
}
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  d->sink(d->context, d->buffer, kBufferBytes);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kBufferBytes;
  return TRUE;
}
void TermDestination(j_compress_ptr cinfo) {
  Destination* d = reinterpret_cast<Destination*>(cinfo->dest);
  size_t used = kBufferBytes - d->base.free_in_buffer;
  if (used) d->sink(d->context, d->buffer, used);
}

void InstallErrorManager(ErrorManager* error) {
  jpeg_std_error(&error->base);
  error->base.error_exit = ErrorExit;
  error->base.output_message = OutputMessage;
  error->base.emit_message = EmitMessage;
}

// Checks that the library can make a compressor.
bool Probe() {
  static jpeg_compress_struct cinfo;
  static ErrorManager error;
  cinfo.err = nullptr;
  InstallErrorManager(&error);
  cinfo.err = &error.base;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// The encoding itself. The frame holding the setjmp has no objects with
// destructors; state that must survive a longjmp is volatile or outside it.
JpegStatus Encode(const uint8_t* rows, uint32_t width, uint32_t height, size_t stride,
                  int quality, Destination* dest, jpeg_compress_struct* cinfo,
                  ErrorManager* error) {
  InstallErrorManager(error);
  cinfo->err = &error->base;
  if (setjmp(error->jump)) {
    jpeg_destroy_compress(cinfo);
    return JPEG_FAILED;
  }
  jpeg_create_compress(cinfo);
  dest->base.init_destination = InitDestination;
  dest->base.empty_output_buffer = EmptyOutputBuffer;
  dest->base.term_destination = TermDestination;
  cinfo->dest = &dest->base;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = 4;
  cinfo->in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + size_t(cinfo->next_scanline) * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return JPEG_OK;
}

}  // namespace

bool JpegSetUp() {
  std::call_once(s_once, [] {
    ++s_attempts;
    s_ready = !s_failSetUp && Probe();
  });
  return s_ready;
}

JpegStatus JpegEncodeXrgb(const void* rows, uint32_t width, uint32_t height, size_t stride,
                          int quality, JpegSink sink, void* context) {
  if (!JpegSetUp()) return JPEG_NO_ENCODER;
  if (!rows || !sink || !width || !height || width > JPEG_MAX_DIMENSION ||
      height > JPEG_MAX_DIMENSION || stride < size_t(width) * 4 || quality < 1 || quality > 100)
    return JPEG_REFUSED;
  // Heap state (the destination buffer is large); none of it has a destructor.
  struct State {
    jpeg_compress_struct cinfo;
    ErrorManager error;
    Destination dest;
  };
  State* state = new State();
  state->dest.sink = sink;
  state->dest.context = context;
  JpegStatus status = Encode(static_cast<const uint8_t*>(rows), width, height, stride, quality,
                             &state->dest, &state->cinfo, &state->error);
  delete state;
  return status;
}

void JpegTestFailSetUp() { s_failSetUp = true; }
unsigned JpegTestSetUpAttempts() { return s_attempts; }
