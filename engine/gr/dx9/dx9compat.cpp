// Compatibility flags of an adapter from its identity and the rule tables.
// The built-in tables hold only the vendor classes (whole device-id ranges,
// family 0): rules and family values describe hardware of their time and are
// left empty; tests inject synthetic tables.
#include <algorithm>

#include "engine/gr/dx9/dx9.h"
#include "platform/d3d9/d3d9.h"

namespace {

const DxCompatTables& BuiltIn() {
  static const DxCompatTables tables = {
      {
          {0x121A, 0, 0xFFFF, 1, 0},
          {0x3D3D, 0, 0xFFFF, 2, 0},
          {0x1002, 0, 0xFFFF, 3, 0},
          {0x8086, 0, 0xFFFF, 4, 0},
          {0x102B, 0, 0xFFFF, 5, 0},
          {0x10DE, 0, 0xFFFF, 6, 0},
          {0x12D2, 0, 0xFFFF, 6, 0},
          {0x5333, 0, 0xFFFF, 7, 0},
          {0x1039, 0, 0xFFFF, 8, 0},
          {0x1023, 0, 0xFFFF, 9, 0},
      },
      {},
      {},
  };
  return tables;
}

const DxCompatTables* s_tables = nullptr;

const char* VendorName(uint32_t vendorClass) {
  switch (vendorClass) {
    case 2: return "3dlabs";
    case 3: return "ati";
    case 4: return "intel";
    case 5: return "matrox";
    case 6: return "nvidia";
    case 8: return "sis";
    default: return "";
  }
}

// Linux has no Windows version: system class 0.
constexpr uint32_t kSystemClass = 0;

}  // namespace

void IDxCompatSetTablesForTest(const DxCompatTables* tables) { s_tables = tables; }

void IDxCompatCompute(IDirect3D9* d3d, IDx9::DxAdapterDevice* adapter) {
  adapter->compatFlags = 0;
  adapter->family1 = adapter->family2 = 2;
  std::fill(std::begin(adapter->vendorName), std::end(adapter->vendorName), wchar(0));
  if (adapter->deviceType != D3DDEVTYPE_HAL) return;
  D3DADAPTER_IDENTIFIER9 id;
  D3dResult r = d3d->GetAdapterIdentifier(adapter->ordinal, 0, &id);
  if (r != D3D_OK) IDxReportFailure(r);
  adapter->vendorId = id.VendorId;
  adapter->pciDeviceId = id.DeviceId;
  const DxCompatTables& t = s_tables ? *s_tables : BuiltIn();
  uint32_t vendorClass = 0, family = 0;
  for (const DxVendorClassRow& row : t.vendorClasses) {
    if (row.vendorId == id.VendorId) {
      vendorClass = row.vendorClass;
      break;
    }
  }
  for (const DxVendorClassRow& row : t.vendorClasses) {
    if (row.vendorId == id.VendorId && id.DeviceId >= row.deviceLow &&
        id.DeviceId <= row.deviceHigh) {
      family = row.family;
      break;
    }
  }
  uint32_t flags = 0;
  for (const DxCompatRule& rule : t.rules) {
    if ((rule.vendorClass == 0 || rule.vendorClass == vendorClass) &&
        (rule.family == 0 || rule.family == family) &&
        (rule.systemClass == 0 || rule.systemClass == kSystemClass) &&
        id.DriverVersion >= rule.lowestVersion && id.DriverVersion < rule.versionBound)
      flags |= rule.flags;
  }
  // The emulated clip plane is the only path (the folded projection).
  adapter->compatFlags = flags | 1;
  for (const DxFamilyRow& row : t.families) {
    if (row.family == family) {
      adapter->family1 = row.value1;
      adapter->family2 = row.value2;
    }
  }
  const char* name = VendorName(vendorClass);
  for (size_t i = 0; name[i] && i < 31; ++i) adapter->vendorName[i] = wchar(name[i]);
}
