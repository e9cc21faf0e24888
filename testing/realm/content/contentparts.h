// The content set's parts: each adds the files of one kind. Internal to the
// generator and its test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/math.h"
#include "testing/realm/content/content.h"

// Ids the content gives its own files (REALM_CONTENT_ID_BASE and up).
enum : uint32_t {
  // Player models: per profession 1..10 a block of 32 ids: the skeleton of
  // sex 0 and 1 (+0, +1), then the seven parts, sex 0 and 1 in turn (+2..+15).
  CONTENT_ID_PLAYER_MODELS = REALM_CONTENT_ID_BASE,  // + profession * 32
  CONTENT_PLAYER_MODEL_STRIDE = 32,
  // The player parts' textures: two per profession (+ profession * 2).
  CONTENT_ID_PLAYER_TEXTURES = REALM_CONTENT_ID_BASE + 1000,
  CONTENT_ID_NPC_MODEL = REALM_CONTENT_NPC_MODEL,
  CONTENT_ID_MONSTER_MODEL = REALM_CONTENT_MONSTER_MODEL,
  CONTENT_ID_NPC_TEXTURE = REALM_CONTENT_ID_BASE + 1102,
  CONTENT_ID_MONSTER_TEXTURE = REALM_CONTENT_ID_BASE + 1103,
  // The maps, their terrain tiles and their props' models and textures.
  CONTENT_ID_MAP_OUTPOST = REALM_CONTENT_ID_BASE + 2000,
  CONTENT_ID_MAP_EXPLORABLE = REALM_CONTENT_ID_BASE + 2001,
  CONTENT_ID_TILE_GRASS = REALM_CONTENT_ID_BASE + 2010,
  CONTENT_ID_TILE_EARTH = REALM_CONTENT_ID_BASE + 2011,
  CONTENT_ID_TILE_STONE = REALM_CONTENT_ID_BASE + 2012,
  CONTENT_ID_PROP_PILLAR = REALM_CONTENT_ID_BASE + 2020,
  CONTENT_ID_PROP_TREE = REALM_CONTENT_ID_BASE + 2021,
  CONTENT_ID_PROP_PILLAR_TEXTURE = REALM_CONTENT_ID_BASE + 2030,
  CONTENT_ID_PROP_TREE_TEXTURE = REALM_CONTENT_ID_BASE + 2031,
  // The pre-game stage's two plain textures (stone, sky blue).
  CONTENT_ID_STAGE_STONE_TEXTURE = REALM_CONTENT_ID_BASE + 2040,
  CONTENT_ID_STAGE_BLUE_TEXTURE = REALM_CONTENT_ID_BASE + 2041,
};

constexpr unsigned CONTENT_PROFESSIONS = 10;  // 1..10, as the creation screens offer
constexpr unsigned CONTENT_PLAYER_PARTS = 7;  // face, hair, four bare parts, emblem

constexpr uint32_t ContentPlayerSkeleton(unsigned profession, unsigned sex) {
  return CONTENT_ID_PLAYER_MODELS + profession * CONTENT_PLAYER_MODEL_STRIDE + sex;
}
constexpr uint32_t ContentPlayerPart(unsigned profession, unsigned part, unsigned sex) {
  return CONTENT_ID_PLAYER_MODELS + profession * CONTENT_PLAYER_MODEL_STRIDE + 2 + part * 2 + sex;
}
constexpr uint32_t ContentPlayerTexture(unsigned profession, unsigned n) {
  return CONTENT_ID_PLAYER_TEXTURES + profession * 2 + n;
}

using ContentFiles = std::vector<RealmContentFile>;

void ContentAdd(ContentFiles* files, uint32_t id, const char* kind, std::string name,
                std::vector<uint8_t> bytes, std::vector<uint32_t> dependencies = {});

// Little-endian writers.
void ContentPut16(std::vector<uint8_t>* out, uint32_t v);
void ContentPut32(std::vector<uint8_t>* out, uint32_t v);

// An ATEX texture file (one level, DXT5; the client completes the mips when
// it stores it) of the pixels pixel(x, y) gives (0xAARRGGBB).
std::vector<uint8_t> ContentAtex(uint32_t width, uint32_t height,
                                 const std::function<uint32_t(uint32_t x, uint32_t y)>& pixel);

// The composite data file (content file 13290).
void ContentAddComposite(ContentFiles* files);
// The sound category and room-effect profiles the start loads.
void ContentAddSoundProfiles(ContentFiles* files);
// The player models the composite data names, one NPC and one monster, with
// their textures.
void ContentAddModels(ContentFiles* files);
// The two maps with their tiles (the props' models come with the models).
struct ContentMap {
  uint32_t id;
  const char* name;
  uint32_t chunks;          // terrain chunks of 3072 units per axis, centred on 0
  std::vector<Vec2> seeds;  // walkable points; the first two are the start points
};
std::vector<ContentMap> ContentMaps();
void ContentAddMaps(ContentFiles* files);
// The pre-game stage's music stream and sound.
void ContentAddSounds(ContentFiles* files);
// The UI art of the pre-game screens and the HUD.
void ContentAddUiArt(ContentFiles* files);
// The agreement texts the licence table names (UTF-16 with the leading mark).
void ContentAddAgreements(ContentFiles* files);
// The UI's form file (ConstFormFileGetId): the layouts of the character
// creation wizard, each a form of a default size and a line per control.
struct ContentFormControl {
  const char16_t* name;  // the pane's frame name
  const char16_t* line;  // "x, y, width, height, anchors"
};
struct ContentForm {
  const char16_t* name;
  int width, height;
  std::vector<ContentFormControl> controls;
};
const std::vector<ContentForm>& ContentForms();
void ContentAddForms(ContentFiles* files);
// The UI art ids (each a texture of the given size).
struct ContentArt {
  uint32_t id;
  uint32_t width, height;
};
const std::vector<ContentArt>& ContentUiArtTable();
