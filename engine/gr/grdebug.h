// The debug drawing modes of the graphics device (GrDeviceSetDebugMode): mode 1
// shows the driver's performance display; modes 2 to 5 give the device a debug
// drawer, whose replacement materials over solid-colour textures stand in for
// every draw, and which may override how frames are cleared.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

class CGrMaterial;

// Reference counted; the device holds one reference while the mode lasts.
class CGrDebugDrawer final : public CHandleObject {
 public:
  // The drawer of the mode with one reference for the caller, or null for a
  // mode without one (0 and 1).
  static CGrDebugDrawer* Create(uint32_t mode);
  ~CGrDebugDrawer() override;

  // Replaces a draw's render description with that of the record that stands
  // for it.
  void Substitute(uint32_t* shaderId, uint32_t* shaderFlags, uint32_t* collageId,
                  uint32_t* drawFlags) const;
  // Modes 2 and 3 clear the colour too, to a dark blue.
  void AdjustClear(uint32_t* flags, uint32_t* color) const;

  // The record that Substitute would choose, for tests.
  uint32_t ChooseRecord(uint32_t shaderFlags, uint32_t drawFlags) const;
  uint32_t RecordCount() const { return m_recordCount; }

  struct Record {
    CGrMaterial* material;  // one reference
    uint32_t collageId;
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t drawFlags;
  };
  const Record& GetRecord(uint32_t index) const { return m_record[index]; }

 private:
  CGrDebugDrawer(uint32_t recordCount, bool clearOverride);
  void SetRecord(uint32_t index, CGrMaterial* material);

  uint32_t m_clearOverride;
  uint32_t m_recordCount;
  Record m_record[6] = {};
};
