// The models: the player parts and skeletons the composite data names (per
// profession and sex), one NPC and one monster, in the downloaded form a file
// server sends (chunk-file type 2 with the geometry, skeleton and texture
// list chunks 3000, 3001 and 3003), which the client expands when it stores
// them. Each is the model test library's lit cylinder (16 sides, five rings,
// two caps; two bones, the upper half skinned to bone 1) in that form, with
// a skeleton that stands, walks and runs: the upper half swings while
// walking, faster while running. Each names its texture, an ATEX file of two
// colours.
#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/realm/content/contentparts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The character animations the agent view plays (its animation table): the
// plain idle, walking forward, running and the player's run.
constexpr uint32_t kSeqIdle = 0x33E46F23, kSeqWalk = 0x365BE353, kSeqRun = 0x365BEA51,
                   kSeqPlayerRun = 0x365BF223;
constexpr int32_t kCycle = 100000;  // model time units of one cycle

struct Cylinder {
  float height = 144;
  float widen = 1;
  float lift = 0;
  float x = 0, y = 0;  // moved off the model's origin
  uint32_t texture = 0;
  bool composing = false;
  bool animated = true;
  // An action point on bone 0: its key and position (0: none).
  uint32_t pointKey = 0;
  float point[3] = {0, 0, 0};
};

MdlTestDlGeoset Geoset(const Cylinder& c) {
  const float h = c.height, r = c.height / 7 * c.widen;
  const MdlTestCylinderMesh mesh = MdlTestCylinder(h, r);
  const size_t count = mesh.positions.size() / 3;
  MdlTestDlGeoset g;
  g.positions.resize(count);
  g.normals.resize(count);
  std::vector<std::array<float, 2>> uv(count);
  for (size_t v = 0; v < count; ++v) {
    const float* p = &mesh.positions[3 * v];
    const float* n = &mesh.normals[3 * v];
    g.positions[v] = {p[0] + c.x, p[1] + c.y, p[2] - c.lift};
    g.normals[v] = {n[0], n[1], n[2]};
    uv[v] = {mesh.uv[2 * v], mesh.uv[2 * v + 1]};
  }
  g.indices = mesh.indices;
  g.texSets = {uv};
  g.groupVertexCounts = {uint16_t(mesh.groupVertices[0]), uint16_t(mesh.groupVertices[1])};
  g.groupTransformCounts = {1, 1};
  g.groupTransforms = {0, 1};
  return g;
}

// A cycle of the upper bone about the x axis: swing radians forward and
// back, keys at the quarters.
MdlTestSequence Sequence(uint32_t id, int32_t start) {
  MdlTestSequence s;
  s.id = id;
  s.start = start;
  s.end = start + kCycle;
  return s;
}

MdlTestDlSkeleton Skeleton(const Cylinder& c) {
  const float h = c.height, r = c.height / 7 * c.widen;
  MdlTestDlSkeleton s;
  s.skeletonFlags = c.composing ? 0x1 : 0;
  s.bones.resize(2);
  MdlTestBone& upper = s.bones[1];
  // The upper bone hangs under the lower one. A skeleton the composite
  // combines names each bone's parent in the low byte of its flags (one-based,
  // 0: a root); combining turns that into stack codes and the final pop
  // count. Any other skeleton holds the stack codes themselves: both bones
  // push (code 0: the previous bone is the parent), so the two saved
  // positions are popped after the last bone; a count that leaves the stack
  // elsewhere is refused by the loader.
  if (c.composing) upper.flags = 1;
  s.boneWord = 2;
  upper.pivot = {0, 0, -h / 2 - c.lift};
  // The sequences follow one another on the time line: idle (still), walk
  // (a swing of 12 degrees), run and the player's run (20 degrees).
  const uint32_t ids[4] = {kSeqIdle, kSeqWalk, kSeqRun, kSeqPlayerRun};
  const double swing[4] = {0, 12, 20, 20};
  const uint16_t zero = MdlTestAngleWord(0);
  s.sequences.clear();
  for (unsigned n = 0; n < (c.animated ? 4u : 1u); ++n) {
    const int32_t start = int32_t(n) * (kCycle + 1000);
    s.sequences.push_back(Sequence(ids[n], start));
    const double a = swing[n] * kPi / 180;
    const double keys[5] = {0, a, 0, -a, 0};
    for (unsigned k = 0; k < 5; ++k) {
      upper.rotationTimes.push_back(uint32_t(start + int32_t(k) * kCycle / 4));
      upper.rotationWords.push_back({MdlTestAngleWord(keys[k]), zero, zero});
    }
  }
  if (c.pointKey) {
    // The record: the key, then the position; bone 0 carries it.
    std::array<uint8_t, 24> point{};
    std::memcpy(point.data(), &c.pointKey, 4);
    std::memcpy(point.data() + 4, c.point, 12);
    s.actionPoints.push_back(point);
    s.bones[0].flags = 1u << 8;
  }
  std::array<uint8_t, 16> cylinder{};
  const float bounds[3] = {r, h + c.lift, 0};
  std::memcpy(cylinder.data() + 4, bounds, sizeof(bounds));
  s.cylinders = {cylinder, cylinder, cylinder};
  return s;
}

std::vector<uint8_t> Model(const Cylinder& c) {
  MdlTestDlGeometry geometry;
  geometry.geosets = {Geoset(c)};
  // The lit cylinder's one layered material (as the model test library's):
  // material flags byte 0 (culled), sort byte 2 (opaque), one layer: flags
  // 0x2 | 0x8 (modulated by the vertex colour the lighting writes),
  // coordinate set 0, key 0, op 0 (load), texture path 0.
  MdlTestMaterials& m = geometry.materials;
  m.layered = 1;
  m.layers = 1;
  m.layeredBytes = {0, 2, 0, 0, 0, 0, 0, 1, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0};
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(c.texture, path);
  return MdlTestBuildRiff(MDL_RIFF_TYPE,
                          {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(geometry)},
                           {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(Skeleton(c))},
                           {MDL_CHUNK_DL_TEXTURES, MdlTestBuildDlStringChunk({path})}});
}

// Two colours in vertical stripes of 8 pixels.
std::vector<uint8_t> Stripes(uint32_t a, uint32_t b) {
  return ContentAtex(64, 64, [&](uint32_t x, uint32_t) { return (x / 8) % 2 ? b : a; });
}

// A colour per profession, and a second one a little darker.
constexpr uint32_t kProfessionColours[CONTENT_PROFESSIONS + 1] = {
    0xFF808080, 0xFFB03A2E, 0xFF2E86C1, 0xFF239B56, 0xFF7D3C98, 0xFFD4AC0D,
    0xFF1ABC9C, 0xFFCA6F1E, 0xFF5D6D7E, 0xFFE74C3C, 0xFF2874A6};

uint32_t Darker(uint32_t c) {
  return 0xFF000000u | ((c >> 16 & 0xFF) * 3 / 5) << 16 | ((c >> 8 & 0xFF) * 3 / 5) << 8 |
         (c & 0xFF) * 3 / 5;
}

}  // namespace

void ContentAddModels(ContentFiles* files) {
  for (unsigned p = 1; p <= CONTENT_PROFESSIONS; ++p) {
    const uint32_t colour = kProfessionColours[p];
    ContentAdd(files, ContentPlayerTexture(p, 0), "texture",
               "player texture, profession " + std::to_string(p), Stripes(colour, 0xFFF0E0C0));
    ContentAdd(files, ContentPlayerTexture(p, 1), "texture",
               "player texture, profession " + std::to_string(p), Stripes(Darker(colour), 0xFF404040));
    for (unsigned sex = 0; sex < 2; ++sex) {
      const std::string who = "profession " + std::to_string(p) + " sex " + std::to_string(sex);
      Cylinder skeleton;
      skeleton.height = sex ? 136 : 144;
      skeleton.texture = ContentPlayerTexture(p, 0);
      skeleton.composing = true;
      ContentAdd(files, ContentPlayerSkeleton(p, sex), "model", "player skeleton, " + who,
                 Model(skeleton), {skeleton.texture});
      for (unsigned n = 0; n < CONTENT_PLAYER_PARTS; ++n) {
        // Short wide rings stacked up the body, the two textures in turn.
        Cylinder part;
        part.height = 6;
        part.widen = sex ? 5.5f : 6;
        part.lift = 6.5f * float(n);
        part.texture = ContentPlayerTexture(p, n % 2);
        part.animated = false;
        ContentAdd(files, ContentPlayerPart(p, n, sex), "model",
                   "player part " + std::to_string(n) + ", " + who, Model(part), {part.texture});
      }
    }
  }
  ContentAdd(files, CONTENT_ID_NPC_TEXTURE, "texture", "NPC texture", Stripes(0xFF3060A0, 0xFFE0D8B0));
  ContentAdd(files, CONTENT_ID_MONSTER_TEXTURE, "texture", "monster texture",
             Stripes(0xFF406020, 0xFF8A5A2B));
  // The maps' props: a stone pillar and a tree, standing still.
  ContentAdd(files, CONTENT_ID_PROP_PILLAR_TEXTURE, "texture", "pillar texture",
             Stripes(0xFF9A968C, 0xFF7C786E));
  ContentAdd(files, CONTENT_ID_PROP_TREE_TEXTURE, "texture", "tree texture",
             Stripes(0xFF2F5F22, 0xFF5A3A1E));
  Cylinder pillar;
  pillar.height = 320;
  pillar.widen = 0.8f;
  pillar.texture = CONTENT_ID_PROP_PILLAR_TEXTURE;
  pillar.animated = false;
  ContentAdd(files, CONTENT_ID_PROP_PILLAR, "model", "prop: pillar", Model(pillar), {pillar.texture});
  Cylinder tree;
  tree.height = 420;
  tree.widen = 1.6f;
  tree.texture = CONTENT_ID_PROP_TREE_TEXTURE;
  tree.animated = false;
  ContentAdd(files, CONTENT_ID_PROP_TREE, "model", "prop: tree", Model(tree), {tree.texture});
  // The pre-game stage behind the login and character screens (its scene's
  // model files, in the scene's order): the stage disc with the point the
  // character stands on, the selection marker with its point, the two card
  // backings, the mirror, the pedestal, the sky and two pieces of scenery.
  // On the login screen the camera circles the stage without end, so what it
  // sees must look the same from every side: the stage's models are plain
  // (one colour each), stand on the stage's axis, or stand beyond the fog's
  // end (the scenery and the card backings), where only the fog's colour is
  // left of them; the stage disc reaches past the fog too, so no edge of it
  // turns into view.
  ContentAdd(files, CONTENT_ID_STAGE_STONE_TEXTURE, "texture", "pre-game stage texture",
             Stripes(0xFF8C8478, 0xFF8C8478));
  ContentAdd(files, CONTENT_ID_STAGE_BLUE_TEXTURE, "texture", "pre-game sky texture",
             Stripes(0xFF3060A0, 0xFF3060A0));
  constexpr uint32_t kStagePoint = 36543, kMarkerPoint = 39456;
  constexpr uint32_t kStone = CONTENT_ID_STAGE_STONE_TEXTURE, kBlue = CONTENT_ID_STAGE_BLUE_TEXTURE;
  // Past the fog's end (13503 units from the camera, which stays near the
  // stage's centre).
  constexpr float kFar = 16000;
  struct Stage {
    uint32_t id;
    const char* name;
    float height, widen, x, y;
    uint32_t texture, pointKey;
    float point[3];
  };
  const Stage stage[] = {
      {301007, "pre-game stage", 40, 3500, 0, 0, kStone, kStagePoint, {0, 0, -40}},
      {301072, "pre-game marker", 4, 40, 0, 0, kBlue, kMarkerPoint, {0, 0, -4}},
      {300852, "pre-game card backing", 60, 2, -kFar, 0, kStone, 0, {}},
      {300851, "pre-game card backing, rich", 60, 2, kFar, 0, kBlue, 0, {}},
      {229360, "pre-game mirror", 2, 350, 0, 0, kBlue, 0, {}},
      {164377, "pre-game pedestal", 30, 20, 0, 0, kStone, 0, {}},
      {301069, "pre-game sky", 8000, 3, 0, 0, kBlue, 0, {}},
      {301016, "pre-game scenery", 700, 1, -kFar, kFar, kStone, 0, {}},
      {301026, "pre-game scenery", 500, 1.5f, kFar, kFar, kStone, 0, {}},
  };
  for (const Stage& m : stage) {
    Cylinder c;
    c.height = m.height;
    c.widen = m.widen;
    c.x = m.x;
    c.y = m.y;
    c.texture = m.texture;
    c.animated = false;
    c.pointKey = m.pointKey;
    std::memcpy(c.point, m.point, sizeof(c.point));
    ContentAdd(files, m.id, "model", m.name, Model(c), {c.texture});
  }
  Cylinder npc;
  npc.height = 150;
  npc.texture = CONTENT_ID_NPC_TEXTURE;
  ContentAdd(files, CONTENT_ID_NPC_MODEL, "model", "NPC", Model(npc), {npc.texture});
  Cylinder monster;
  monster.height = 90;
  monster.widen = 2;
  monster.texture = CONTENT_ID_MONSTER_TEXTURE;
  ContentAdd(files, CONTENT_ID_MONSTER_MODEL, "model", "monster", Model(monster), {monster.texture});
}
