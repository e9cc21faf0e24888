// The floating number over an agent (AtModelNumber): a model of digit quads
// cut from the number textures' 4 x 4 grid, optionally with the skill's icon
// after it or a label above it; the shared number resources. Interactive
// thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frimglist.h"
#include "krz/ui/game/agenttext/atmodelfloat.h"

constexpr uint32_t FLOATER_CHARACTERS = 12;
// Cells of the number textures' 4 x 4 grid past the digits 0..9.
enum : uint8_t { AT_CELL_MINUS = 10, AT_CELL_PLUS = 11 };
constexpr uint32_t AT_NUMBER_MAX_CHARACTERS = 6;

// The cells of a value: the sign (none for 0), then its lowest digits, most
// significant first, at most six characters in all. The magnitude is taken in
// 64 bits, so the least 32-bit value shows its sign and lowest five digits.
uint32_t AtNumberCharacters(int32_t value, uint8_t cells[AT_NUMBER_MAX_CHARACTERS]);

// The number material (0..4) for a kind and value; friendly: the source agent
// is valid and not hostile.
uint32_t AtNumberMaterialIndex(uint32_t kind, int32_t value, bool friendly);

// One vertex of the number quads (vertex format 0x101).
struct AtNumberVertex {
  float x, y, z, u, v;
};
constexpr uint32_t AT_NUMBER_QUAD_SIDE = 32;
constexpr float AT_NUMBER_HEIGHT = 52;

// The quads of n cells: character k from x = -8n + 16k to x + 32, y from 0 to
// 32, its cell's texture rectangle with the higher v (the cell's bottom row,
// the sheet's rows being stored top-down) at y = 0, so the digit stands
// upright; four vertices and six indices (0, 1, 2), (2, 1, 3) per quad.
// Asserts each cell is below FLOATER_CHARACTERS.
void AtNumberBuildQuads(const uint8_t* cells, uint32_t n,
                        AtNumberVertex vertices[4 * AT_NUMBER_MAX_CHARACTERS],
                        uint16_t indices[6 * AT_NUMBER_MAX_CHARACTERS]);

// The number materials 0..4 and the skill icon list, made by
// AgentTextStartup and released by AgentTextShutdown (null outside).
void AtNumberStartup();
void AtNumberShutdown();
HandleRec* AtNumberGetMaterial(uint32_t index);
HFrameImageList AtNumberGetIconList();

// The label's child code, styles and colours (friendly source or not).
constexpr int32_t AT_NUMBER_CHILD_LABEL = 2;
constexpr uint32_t AT_NUMBER_LABEL_STYLES = 0x184200;
constexpr uint32_t AT_NUMBER_LABEL_FRIENDLY = 0xFFFFFF00u;
constexpr uint32_t AT_NUMBER_LABEL_HOSTILE = 0xFFFF8080u;
// Modes of the create record.
enum : uint32_t { AT_NUMBER_MODE_ICON = 1, AT_NUMBER_MODE_LABEL = 2 };

class AtModelNumber : public AtModelFloat {
 public:
  explicit AtModelNumber(FrameId frame);
  // Returns the skill icon's index to the list.
  ~AtModelNumber() override;
  // Reads the create record (0x1000000F's AvNoticeFloat) and starts.
  void Create(const AvNoticeFloat& record) override;
  void BuildModel();
  // Measures the label child (mode 2) and centres it under the digits; the
  // float's size takes the label in.
  void PlaceLabel();

  uint32_t skill = 0;
  uint32_t skillImage = uint32_t(-1);
  uint32_t mode = 0;
  float modelWidth = 0;  // the digits' (and icon's) width without the label
};

// Create (9); everything else goes to AtModelFloatFrameProc.
uintptr_t AtModelNumberFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
