// Cluster models: qualification, shared textures by name and folder, flags.
#include "engine/model/mdlcluster.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/mdlmodel_fixture.h"

namespace {

// Puts model files on disk, loads them and replaces their materials in memory. The fixture holds
// an instance of each geometry until TearDown, so a query by path meets the changed geometry
// rather than the file's own content.
class MdlCluster : public MdlModelFixture {
 public:
  // A plain model file in folder dir naming texture; its cached geometry gets
  // one layered material of the flags and first-layer op (plus a binary one
  // with addBinary), so the cluster query finds it loaded.
  std::u16string Write(const std::string& dir, const std::string& name,
                       const std::u16string& texture, uint32_t mtlFlags = 0x80, uint32_t op = 7,
                       unsigned geosets = 1, bool addBinary = false, uint32_t fvf = 0x5,
                       uint32_t geometryFlags = 0) {
    std::filesystem::create_directories(m_dir + "/" + dir);
    MdlTestExpandedGeometry g = Geometry();
    g.geosets[0].fvf = fvf;
    // The size of a vertex follows from its format, so the buffer has to be sized again for the
    // given fvf; it holds three zeroed vertices.
    g.geosets[0].vertices.assign(3 * MdlFvfGetVertexSize(fvf), 0);
    while (g.geosets.size() < geosets) g.geosets.push_back(g.geosets[0]);
    const std::u16string path =
        WriteFile(dir + "/" + name, Image(Build(g), {}, {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({texture})}}));
    Load(path, mtlFlags, op, addBinary, geometryFlags);
    return path;
  }
  void Load(const std::u16string& path, uint32_t mtlFlags, uint32_t op, bool addBinary,
            uint32_t geometryFlags) {
    CModelGeometry* geometry = nullptr;
    ModelLoadData(path.c_str(), &geometry, nullptr, nullptr);
    EXPECT_NE(geometry, nullptr);
    MdlMaterials& m = geometry->m_materials;
    // The materials from the file are dropped, leaving one layered material with a single entry in
    // each layer array. Layer flags and key are 0, which passes those checks, so only the
    // arguments decide whether the model qualifies.
    m.Clear();
    MdlLayeredMtl d{};
    d.flags = mtlFlags;
    d.shaderCount = 1;
    m.layered.Push(d);
    m.layerBlit.Push(0);
    m.layerFlags.Push(0);
    m.layerTexArray.Push(0);
    m.layerKey.Push(0);
    m.layerValue.Push(0);
    m.layerOp.Push(op);
    m.layerPath.Push(0);
    // Makes two materials in all, one more than a cluster model may have.
    if (addBinary) m.binary.Push(MdlBinaryMtl{});
    geometry->m_geometryFlags |= geometryFlags;
    m_keep.push_back(geometry);
    // Balanced by the release in TearDown, one for each entry in m_keep.
    ModelDataAddInstance(geometry);
  }
  void TearDown() override {
    // The instances are given back before the base fixture is torn down.
    for (CModelGeometry* g : m_keep) ModelDataReleaseInstance(g, false);
    MdlModelFixture::TearDown();
  }
  struct Result {
    std::vector<HandleRec*> geosets, textures;
    std::vector<uint32_t> indices, flags;
    // 99 here and the 9 that Query gives the indices are values no test expects, so an output that
    // was never written shows up.
    uint32_t count = 99;
  };
  static Result Query(const std::vector<std::u16string>& paths) {
    Result r;
    const size_t n = paths.size();
    std::vector<const wchar*> names;
    for (const auto& p : paths) names.push_back(p.c_str());
    // All arrays have one slot per file, the most textures a query can return. Geosets and flags
    // need a starting value because the query leaves them alone for a model that does not qualify.
    r.geosets.assign(n, nullptr), r.textures.assign(n, nullptr), r.indices.assign(n, 9), r.flags.assign(n, 0);
    ModelGetClusterInfo(uint32_t(n), names.data(), r.geosets.data(), &r.count, r.indices.data(), r.textures.data(),
                        r.flags.data());
    return r;
  }
  // The handles belong to whoever ran the query. Null entries are normal here, for refused files
  // and for slots past the texture count.
  static void Close(Result& r) {
    for (HandleRec* h : r.geosets) HandleCloseSafe(h);
    for (HandleRec* h : r.textures) HandleCloseSafe(h);
  }
  std::vector<CModelGeometry*> m_keep;
};

TEST_F(MdlCluster, OneTexturePerNameAndFolder) {
  // The second name differs only in case and must still share the texture.
  std::vector<std::u16string> same = {Write("a", "1.mdl", u"grass.dds"), Write("a", "2.mdl", u"GRASS.dds"),
                                      Write("a", "3.mdl", u"grass.dds")};
  Result r = Query(same);  // the first query builds the geosets the cache keeps
  Close(r);
  // Taken after the first query has been closed, so what the cache keeps is already counted. The
  // same number after the second round shows that closing the returned handles leaves nothing
  // behind.
  const uint32_t live = HandleLiveCount();
  r = Query(same);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.indices, (std::vector<uint32_t>{0, 0, 0}));
  for (HandleRec* g : r.geosets) EXPECT_NE(g, nullptr);
  // Three files share one texture, so only slot 0 is filled and the slots from the count on are
  // cleared.
  EXPECT_EQ(r.textures[1], nullptr);
  EXPECT_EQ(r.textures[2], nullptr);
  Close(r);
  EXPECT_EQ(HandleLiveCount(), live);
  // The same name in two folders means two different files, hence two textures.
  Result two = Query({Write("a", "4.mdl", u"grass.dds"), Write("b", "5.mdl", u"grass.dds")});
  EXPECT_EQ(two.count, 2u);
  EXPECT_EQ(two.indices, (std::vector<uint32_t>{0, 1}));
  Close(two);
}

TEST_F(MdlCluster, QualificationAndItsMessages) {
  struct Case {
    const char* name;
    uint32_t flags, op;
    unsigned geosets;
    bool binary;
    // Whether a geoset is expected. The culled model still gets one: the missing flag only earns a
    // message of severity 1, while a refusal is logged with 2.
    bool geoset;
    const char16_t* line;
    int severity;
  };
  const Case cases[] = {
      {"two.mdl", 0x80, 7, 2, false, false, u"Model: GetClusterInfo failed on", 2},
      {"both.mdl", 0x80, 7, 1, true, false, u"Model: GetClusterInfo failed on", 2},
      {"op.mdl", 0x80, 0, 1, false, false, u"Model: GetClusterInfo failed on", 2},
      {"culled.mdl", 0, 7, 1, false, true, u"doesn't use GR_MATERIAL_DISABLE_CULLING", 1},
      {"good.mdl", 0x80, 7, 1, false, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    const std::u16string path = Write("q", c.name, u"t.dds", c.flags, c.op, c.geosets, c.binary);
    // Starts after Write, so messages from building and loading the model are not captured.
    TestLogCapture log;
    Result r = Query({path});
    EXPECT_EQ(r.geosets[0] != nullptr, c.geoset) << c.name;
    // Query starts the index at 9, so 0 shows that it is written for refused models too.
    EXPECT_EQ(r.indices[0], 0u) << c.name;
    if (c.line) EXPECT_EQ(log.Severity(c.line), c.severity) << c.name;
    else EXPECT_FALSE(log.Contains(u"GetClusterInfo") || log.Contains(u"ClusterModel")) << c.name;
    Close(r);
  }
  // A file that does not exist: no geoset, index 0, no message of its own.
  Result missing = Query({TestWidePath(m_dir + "/none.mdl")});
  EXPECT_EQ(missing.geosets[0], nullptr);
  // Nothing was loaded, so no texture was counted and index 0 refers to no slot.
  EXPECT_EQ(missing.count, 0u);
}

TEST_F(MdlCluster, FlagsTellTheClassAndTheTextureCoordinates) {
  // Bit 0: geometry flag 0x20; bit 1: texture coordinate set 0 or 1 in the
  // geoset's vertex format (model format sets 0x10 and 0x20).
  Result r = Query({Write("f", "1.mdl", u"t.dds"),
                    Write("f", "2.mdl", u"t.dds", 0x80, 7, 1, false, 0x5, 0x20),
                    Write("f", "3.mdl", u"t.dds", 0x80, 7, 1, false, 0x15),
                    Write("f", "4.mdl", u"t.dds", 0x80, 7, 1, false, 0x35, 0x20)});
  // The first file has neither property, the second only the geometry flag (1), the third only the
  // texture coordinates (2), and the fourth has both, 1 + 2 = 3.
  EXPECT_EQ(r.flags, (std::vector<uint32_t>{0, 1, 2, 3}));
  Close(r);
}

TEST_F(MdlCluster, AFileIdTextureNameNamesTheArchiveFile) {
  // In a plain-path model too: not a file of that name in the model's
  // folder.
  wchar id[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, id);
  Result r = Query({Write("i", "1.mdl", id)});
  ASSERT_NE(r.textures[0], nullptr);
  HGrTexture direct = GrTextureCreateFromFile(id, 2);
  // The two handles come from separate calls, so the data behind them is compared: equal pointers
  // mean that the query reached the texture the id names.
  EXPECT_EQ(GrTextureRefFromHandle(r.textures[0])->Data(), GrTextureRefFromHandle(direct)->Data());
  HandleClose(direct);
  Close(r);
}

}  // namespace
