// Test support for the decode tasks: a recording device whose sounds keep
// their bytes, whose play cursor the test moves, and which records volumes,
// locks and StopLooping calls. Made current for the fixture's lifetime.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound/sndneutral.h"
#include "engine/sound/sndstate.h"

// Stands in for a sound device in tests and plays nothing. Sounds are held by unique_ptr, so the
// pointers handed out stay valid while the vector grows, and a release only lowers a count,
// leaving the bytes and logs readable afterwards. Lock hands out pointers straight into a sound's
// bytes, so whatever is written there is at once what a test sees.
struct RecSound : SndDeviceSound {
  std::vector<uint8_t> data;
  uint32_t flags = 0;
  int refs = 1;
  uint32_t position = 0;
  int stopLooping = 0;
  std::vector<int32_t> volumes;
  // Each Lock's range (offset, bytes) and the cursor at that time.
  struct LockRec {
    uint32_t offset, bytes, cursor;
  };
  std::vector<LockRec> locks;
};

class RecDevice final : public SndNeutralDevice {
 public:
  std::vector<std::unique_ptr<RecSound>> sounds;
  bool failLock = false;
  bool failCreate = false;
  bool failDuplicate = false;
  int error = 0;

  void AddRef(SndDeviceSound* s) override { ++Rec(s)->refs; }
  SndDeviceSound* CreateSound(uint32_t flags, const SndWaveFormat*, uint32_t bytes,
                              const void* data) override {
    if (failCreate) return nullptr;
    auto sound = std::make_unique<RecSound>();
    sound->flags = flags;
    sound->data.assign(bytes, 0);
    if (data) memcpy(sound->data.data(), data, bytes);
    sounds.push_back(std::move(sound));
    return sounds.back().get();
  }
  // Copies the bytes instead of sharing them, so a later write to one sound does not show in the
  // other. The copy starts with one reference, cursor 0 and empty logs.
  SndDeviceSound* DuplicateSound(SndDeviceSound* s) override {
    if (failDuplicate) return nullptr;
    auto sound = std::make_unique<RecSound>();
    sound->flags = Rec(s)->flags;
    sound->data = Rec(s)->data;
    sounds.push_back(std::move(sound));
    return sounds.back().get();
  }
  int CheckError() override { return error; }
  bool GetPosition(SndDeviceSound* s, uint32_t* bytes) override {
    *bytes = Rec(s)->position;
    return true;
  }
  bool Lock(SndDeviceSound* s, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2,
            uint32_t* b2) override {
    RecSound* r = Rec(s);
    // A refused lock leaves no record and does not touch the out parameters. An empty sound
    // refuses every lock, since no offset lies below 0.
    if (failLock || offset >= r->data.size() || bytes > r->data.size()) return false;
    r->locks.push_back({offset, bytes, r->position});
    const uint32_t size = uint32_t(r->data.size());
    // With 100 bytes of data, a lock of 50 from offset 80 gives 20 bytes at the end and 30 from
    // the start.
    const uint32_t first = std::min(bytes, size - offset);
    *p1 = r->data.data() + offset;
    *b1 = first;
    *p2 = first < bytes ? r->data.data() : nullptr;
    *b2 = bytes - first;
    return true;
  }
  void Release(SndDeviceSound* s) override { --Rec(s)->refs; }
  void StopLooping(SndDeviceSound* s) override { ++Rec(s)->stopLooping; }
  void SetVolume(SndDeviceSound* s, int32_t volume) override { Rec(s)->volumes.push_back(volume); }

  // The cast is unchecked: pass only sounds this device made.
  static RecSound* Rec(SndDeviceSound* s) { return static_cast<RecSound*>(s); }
};
