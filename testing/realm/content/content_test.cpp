// The realm's content set: made the same way every run, every file read back
// by the client's own reader for its format, and the files the start waits
// for present under the ids the compiled-in tables name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "base/crypt/codeverify.h"
#include "base/crypt/codeverify_testsign.h"
#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgmem.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "engine/model/model.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/model/mdllineage.h"
#include "engine/sound/mp3/mp3api.h"
#include "engine/map/mapapi.h"
#include "krz/download/dnbloat.h"
#include "engine/map/mapbloat.h"
#include "engine/map/mappath.h"
#include "engine/map/mapparts.h"
#include "engine/map/terrain/tiletexture.h"
#include "engine/map/testlib/maptestlib.h"
#include "testing/logcapture.h"
#include "base/rtl/endian.h"
#include "base/services/riff.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constprogram.h"
#include "krz/net/cli/gcportal.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/filecli.h"
#include "testing/realm/content/contentparts.h"
#include "testing/testdir.h"

namespace {

std::vector<uint8_t> PortalLibrary() {
  std::ifstream in(KRZ_REALM_PORTAL_LIB, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One key for the process's content (a folder's key is its own: see the key
// tests).
const TestCodeSigner& Key() {
  static const TestCodeSigner* key = new TestCodeSigner;
  return *key;
}

RealmContent Build() {
  RealmContent content = RealmContentBuild(RealmContentSignPortal(Key(), PortalLibrary()));
  content.updateKey = RealmContentUpdateKeyText(Key());
  return content;
}

const RealmContent& Content() {
  static const RealmContent content = Build();
  return content;
}

std::vector<const RealmContentFile*> OfKind(const std::string& kind) {
  std::vector<const RealmContentFile*> out;
  for (const RealmContentFile& f : Content().files)
    if (f.kind == kind) out.push_back(&f);
  return out;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file of a written folder, by relative name.
std::map<std::string, std::string> Folder(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[std::filesystem::relative(e.path(), dir).string()] = ReadAll(e.path());
  return out;
}

TEST(RealmContent, TwoRunsWriteTheSameBytes) {
  const RealmContent again = Build();
  ASSERT_EQ(again.files.size(), Content().files.size());
  for (size_t i = 0; i < again.files.size(); ++i) {
    EXPECT_EQ(again.files[i].id, Content().files[i].id);
    EXPECT_TRUE(again.files[i].bytes == Content().files[i].bytes) << Content().files[i].name;
  }
  const std::string a = TestMakeDir("content_a"), b = TestMakeDir("content_b");
  std::string error;
  ASSERT_TRUE(RealmContentWrite(Content(), a, &error)) << error;
  ASSERT_TRUE(RealmContentWrite(again, b, &error)) << error;
  const auto first = Folder(a), second = Folder(b);
  EXPECT_EQ(first.size(), Content().files.size() + 3);  // serve.txt, content.txt, update-key.txt
  EXPECT_TRUE(first == second);
}

TEST(RealmContent, TheFolderNamesEachFileByItsIdAndServesTheProgramAndList) {
  const std::string dir = TestMakeDir("content_folder");
  // A file an earlier run left behind is not served again.
  std::filesystem::create_directories(dir + "/files");
  TestWriteFile(dir + "/files/7fffffff", "stale");
  std::string error;
  ASSERT_TRUE(RealmContentWrite(Content(), dir, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(dir + "/files/7fffffff"));
  for (const RealmContentFile& f : Content().files) {
    char name[16];
    std::snprintf(name, sizeof(name), "%08x", f.id);
    EXPECT_EQ(ReadAll(dir + "/files/" + name),
              std::string(f.bytes.begin(), f.bytes.end()))
        << name;
  }
  EXPECT_EQ(TestReadFile(dir + "/serve.txt"),
            "program " + std::to_string(ConstManifestGetProgramFileId()) + "\ndeplist " +
                std::to_string(REALM_CONTENT_DEPLIST_FILE_ID) + "\n");
  // A folder that cannot be made is an error with a message, not a success.
  TestWriteFile(dir + "/blocked", "x");
  EXPECT_FALSE(RealmContentWrite(Content(), dir + "/blocked/sub", &error));
  EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

TEST(RealmContent, TheCoreManifestsFilesAreAllMadeWithTheCompositeDataAmongThem) {
  EXPECT_TRUE(RealmContentMissingCore(Content()).empty());
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  const std::set<uint32_t> core(ids, ids + count);
  // What the start loads once the download is done.
  for (uint32_t id : {COMPOSITE_DATA_FILE_ID, 175191u, 175192u}) EXPECT_EQ(core.count(id), 1u) << id;
  // Nothing the client writes itself, and not the list or the program.
  for (uint32_t id : core) {
    EXPECT_FALSE(FcIsLocalFileId(id)) << id;
    EXPECT_NE(id, FC_BASE_DEPLIST);
    EXPECT_NE(id, FC_BASE_DEPLIST_OLD);
    EXPECT_NE(id, ConstManifestGetProgramFileId());
  }
  // The UI art the login screens and the HUD draw is all core.
  for (const ContentArt& art : ContentUiArtTable()) EXPECT_EQ(core.count(art.id), 1u) << art.id;
  // So are the pre-game stage's models, music and sound, which the login
  // screen shows and plays.
  for (uint32_t id : {301007u, 301072u, 300852u, 300851u, 229360u, 164377u, 301069u, 301016u, 301026u})
    EXPECT_EQ(core.count(id), 1u) << id;
  for (const char* kind : {"music", "sound"})
    for (const RealmContentFile* f : OfKind(kind)) EXPECT_EQ(core.count(f->id), 1u) << f->name;
}

TEST(RealmContent, TheDependencyListParsesAndNamesEveryFileUnderItsOwnId) {
  const RealmContentFile* list = RealmContentFind(Content(), REALM_CONTENT_DEPLIST_FILE_ID);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->kind, "deplist");
  TArray<FcPair> pairs;
  ASSERT_EQ(FcDepParsePairsChecked(unsigned(list->bytes.size()), list->bytes.data(), &pairs),
            unsigned(FCDEP_OK));
  std::set<uint32_t> named;
  for (unsigned i = 0; i < pairs.Count(); ++i) {
    EXPECT_EQ(pairs[i].fileId, pairs[i].baseId);
    EXPECT_TRUE(named.insert(pairs[i].baseId).second) << pairs[i].baseId;
  }
  for (const RealmContentFile& f : Content().files) {
    if (&f == list) continue;
    EXPECT_EQ(named.count(f.id), 1u) << f.name;
  }
  EXPECT_EQ(named.size(), Content().files.size() - 1);
  // The client's table takes it and expands a base id with its dependencies.
  EXPECT_EQ(FcDepLoad(unsigned(list->bytes.size()), list->bytes.data()), unsigned(FCDEP_OK));
  EXPECT_EQ(FcDepCount(), named.size());
  FcDepFreeAll();
}

TEST(RealmContent, TheCompositeDataGivesEveryProfessionASkeletonAndPartsForBothSexes) {
  const RealmContentFile* data = RealmContentFind(Content(), COMPOSITE_DATA_FILE_ID);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(CompositeDataParse(data->bytes.data(), unsigned(data->bytes.size())));
  for (unsigned p = 1; p <= CONTENT_PROFESSIONS; ++p) {
    unsigned count = 0;
    const uint16_t* skeleton = CompositeDataGetList(1, 0, p, &count);
    ASSERT_EQ(count, 1u) << p;
    const CompositeEntry* e = CompositeDataGetEntry(skeleton[0]);
    EXPECT_EQ(CompositeEntryProfession(*e), p);
    EXPECT_EQ(e->file[COMPOSITE_FILE_GEOMETRY0], ContentPlayerSkeleton(p, 0));
    EXPECT_EQ(e->file[COMPOSITE_FILE_SEX1], ContentPlayerSkeleton(p, 1));
    for (unsigned type : {3u, 4u, 5u, 6u, 9u, 10u, 12u}) {
      const uint16_t* part = CompositeDataGetList(type, 0, p, &count);
      ASSERT_EQ(count, 1u) << p << " " << type;
      const CompositeEntry* pe = CompositeDataGetEntry(part[0]);
      EXPECT_NE(pe->file[COMPOSITE_FILE_GEOMETRY0], 0u);
      EXPECT_NE(pe->file[COMPOSITE_FILE_SEX1], pe->file[COMPOSITE_FILE_GEOMETRY0]);
    }
  }
  CompositeDataFree();
}

TEST(RealmContent, TheSoundProfilesReadBackThroughTheProfileReader) {
  const std::string dir = TestMakeDir("content_profiles");
  const std::vector<const RealmContentFile*> profiles = OfKind("profile");
  ASSERT_EQ(profiles.size(), 2u);
  for (const RealmContentFile* f : profiles) {
    const std::string path = dir + "/" + std::to_string(f->id) + ".ini";
    TestWriteFile(path, std::string(f->bytes.begin(), f->bytes.end()));
    HProfile profile = ProfileCreate();
    ASSERT_EQ(ProfileAddFile(profile, TestWidePath(path).c_str()), 1);
    HProfSectionEnum sections = ProfileEnumSections(profile);
    unsigned count = 0;
    while (ProfileSectionEnumNext(sections)) ++count;
    HandleClose(sections);
    EXPECT_GE(count, 2u) << f->name;
    if (f->id == 175192) {
      EXPECT_EQ(ProfileGetInt(profile, u"Music", u"SoundType", -1), 2);
      EXPECT_EQ(ProfileGetInt(profile, u"Ambient", u"Volume", 0), -300);
    } else {
      EXPECT_FLOAT_EQ(ProfileGetFloat(profile, u"StoneRoom", u"DecayTime", 0), 2.31f);
    }
    HandleClose(profile);
  }
}

// The UI's form file is core content (the UI loads it as it starts, after
// the core download) and gives the character creation wizard a layout in
// every state: each state's form names every pane that state shows, each
// placed inside the form's design with anchors the frame system reads, the
// two buttons at the bottom corners apart; the camera help panel has its own
// form for its text and picture.
TEST(RealmContent, TheFormFileLaysOutEveryStateOfTheCreationWizard) {
  unsigned count = 0;
  const uint32_t* core = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  ASSERT_NE(ConstFormFileGetId(), 0u);
  EXPECT_NE(std::find(core, core + count, ConstFormFileGetId()), core + count);
  const RealmContentFile* file = RealmContentFind(Content(), ConstFormFileGetId());
  ASSERT_NE(file, nullptr);
  const std::string path = TestMakeDir("content_forms") + "/forms.ini";
  TestWriteFile(path, std::string(file->bytes.begin(), file->bytes.end()));
  HProfile profile = ProfileCreate();
  ASSERT_EQ(ProfileAddFile(profile, TestWidePath(path).c_str()), 1);
  struct Case {
    const char16_t* form;
    std::vector<const char16_t*> panes;  // the panes the state shows
    const char16_t* left;                // Cancel or Back
    const char16_t* right;               // Next or Create
  };
  const Case cases[] = {
      {u"CharCreate-StateChapterSelection", {u"Chapter", u"State", u"StateTitle"}, u"StateCancel", u"StateNext"},
      {u"CharCreate-StateProfession", {u"Profession", u"State", u"StateTitle"}, u"StatePrev", u"StateNext"},
      {u"CharCreate-StateSex", {u"Sex", u"State", u"StateTitle"}, u"StatePrev", u"StateNext"},
      {u"CharCreate-StateAppearance", {u"Appearance", u"Doll", u"State", u"StateTitle"}, u"StatePrev", u"StateNext"},
      {u"CharCreate-StateBody",
       {u"BodyScale", u"Doll", u"ItemColor", u"State", u"StateTitle"},
       u"StatePrev",
       u"StateNext"},
      {u"CharCreate-StateName",
       {u"CameraHelp", u"Doll", u"Name", u"State", u"StateTitle"},
       u"StatePrev",
       u"StateCreate"},
      {u"CharCreate-CameraHelp", {u"TxtHelp", u"ImgHelp"}, nullptr, nullptr},
  };
  struct Rect {
    int32_t x, y, w, h;
  };
  for (const Case& c : cases) {
    const std::string form(c.form, c.form + std::char_traits<char16_t>::length(c.form));
    const int32_t width = int32_t(ProfileGetUnsigned(profile, c.form, u"DefSize", 0, 0));
    const int32_t height = int32_t(ProfileGetUnsigned(profile, c.form, u"DefSize", 0, 1));
    ASSERT_GT(width, 0) << form;
    ASSERT_GT(height, 0) << form;
    std::vector<const char16_t*> panes = c.panes;
    if (c.left) panes.push_back(c.left);
    if (c.right) panes.push_back(c.right);
    std::map<std::u16string, Rect> placed;
    for (const char16_t* pane : panes) {
      const std::string name = form + " " + std::string(pane, pane + std::char_traits<char16_t>::length(pane));
      const Rect r{ProfileGetInt(profile, c.form, pane, -1, 0), ProfileGetInt(profile, c.form, pane, -1, 1),
                   ProfileGetInt(profile, c.form, pane, 0, 2), ProfileGetInt(profile, c.form, pane, 0, 3)};
      EXPECT_GE(r.x, 0) << name;
      EXPECT_GE(r.y, 0) << name;
      EXPECT_GT(r.w, 0) << name;
      EXPECT_GT(r.h, 0) << name;
      EXPECT_LE(r.x + r.w, width) << name;
      EXPECT_LE(r.y + r.h, height) << name;
      const std::u16string anchors = ProfileGetString(profile, c.form, pane, u"?", 4);
      EXPECT_EQ(anchors.find_first_not_of(u"LRTB"), std::u16string::npos) << name;
      placed[pane] = r;
    }
    if (c.left && c.right) {
      const Rect l = placed[c.left], r = placed[c.right];
      EXPECT_LE(l.x + l.w, r.x) << form;
      EXPECT_GE(l.y, height - 100) << form;  // at the bottom
      EXPECT_GE(r.y, height - 100) << form;
    }
  }
  HandleClose(profile);
}

TEST(RealmContent, EveryTextureIsAnAtexFileOfItsSizeThatDecodes) {
  const std::vector<const RealmContentFile*> textures = OfKind("texture");
  ASSERT_FALSE(textures.empty());
  std::map<uint32_t, ContentArt> art;
  for (const ContentArt& a : ContentUiArtTable()) art.emplace(a.id, a);
  for (const RealmContentFile* f : textures) {
    uint32_t format = 0;
    ImgDims dims{};
    unsigned levels = 0;
    ASSERT_TRUE(ImgAtexSniff(f->bytes.data(), f->bytes.size(), &format, &dims, &levels)) << f->id;
    auto it = art.find(f->id);
    if (it != art.end()) {
      EXPECT_EQ(dims, (ImgDims{it->second.width, it->second.height})) << f->id;
    }
    void** bits = ImgMemAlloc(format, dims, levels, nullptr);
    EXPECT_TRUE(ImgAtexDecode(f->bytes.data(), f->bytes.size(), format, dims, levels, bits, nullptr))
        << f->id;
    MemFree(bits);
    // The download's expansion completes its mips.
    TArray<uint8_t> expanded;
    EXPECT_EQ(ImgAtexBuildMips(f->bytes.data(), f->bytes.size(), &expanded, nullptr), 1) << f->id;
  }
}

TEST(RealmContent, TheSoundsDecodeFrameByFrameToTheirEnd) {
  Mp3Startup();
  std::vector<const RealmContentFile*> sounds = OfKind("sound");
  for (const RealmContentFile* f : OfKind("music")) sounds.push_back(f);
  ASSERT_EQ(sounds.size(), 2u);
  for (const RealmContentFile* f : sounds) {
    auto mp = std::make_unique<Mp3Decoder>();
    WAVEFORMATEX format{};
    ASSERT_EQ(Mp3Open(mp.get(), f->bytes.data(), int(f->bytes.size()), &format), 1) << f->name;
    std::vector<uint8_t> pcm(1 << 16);
    unsigned frames = 0;
    for (;;) {
      uint8_t* dst = pcm.data();
      int room = int(pcm.size());
      const int result = Mp3Decode(mp.get(), &dst, &room);
      if (result == 0) break;
      ASSERT_EQ(result, 1) << f->name << " frame " << frames;
      ++frames;
    }
    EXPECT_GE(frames, 40u) << f->name;
    if (f->kind == "music") {
      EXPECT_GE(frames, 380u);
    }
  }
}

std::vector<uint8_t> Chunk(HRiff riff, uint32_t id) {
  std::vector<uint8_t> out;
  unsigned bytes = 0;
  if (const auto* p = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes))) {
    out.assign(p, p + bytes);
    RiffChunkUnlock(riff, id);
  }
  return out;
}

// Every model goes through the download's expansion (the chunk map of the
// model expansion) into the expanded form, whose geometry and skeleton the
// loader's walkers accept: two skinned groups, two bones, and the idle, walk
// and run cycles on every whole model.
TEST(RealmContent, EveryModelExpandsIntoGeometryAndASkeletonThatWalks) {
  const std::vector<const RealmContentFile*> models = OfKind("model");
  // Per profession and sex a skeleton and seven parts, the NPC, the monster,
  // the two props and the nine models of the pre-game stage.
  ASSERT_EQ(models.size(), CONTENT_PROFESSIONS * 2 * (1 + CONTENT_PLAYER_PARTS) + 4 + 9);
  for (const RealmContentFile* f : models) {
    ASSERT_EQ(RiffGetType(unsigned(f->bytes.size()), f->bytes.data()), MDL_RIFF_TYPE) << f->name;
    HRiff source = RiffOpen(0, unsigned(f->bytes.size()), f->bytes.data());
    ASSERT_NE(source, nullptr) << f->name;
    HRiff expanded = RiffCreate(MDL_RIFF_TYPE), collision = RiffCreate(MDL_RIFF_TYPE);
    EXPECT_TRUE(MdlBloatMapChunks(source, expanded, collision, u"content model")) << f->name;
    const std::vector<uint8_t> geometry = Chunk(expanded, MDL_CHUNK_GEOMETRY);
    const std::vector<uint8_t> skeleton = Chunk(expanded, MDL_CHUNK_SKELETON);
    HandleClose(source);
    HandleClose(expanded);
    HandleClose(collision);
    MdlChunkLayout layout;
    ASSERT_TRUE(MdlWalkGeometry(geometry.data(), geometry.size(), &layout)) << f->name;
    const uint8_t* geoset = geometry.data() + layout.sections[MDL_GEO_SECTION_GEOSETS].offset;
    EXPECT_GT(LoadU32(geoset + MDL_GEOSET_OFS_INDICES1), 0u) << f->name;
    MdlSkeletonEntry entry;
    ASSERT_TRUE(PartialSkeleton(skeleton.data(), skeleton.size(), &entry)) << f->name;
    EXPECT_EQ(entry.boneCount, 2u) << f->name;
    const bool part = f->name.rfind("player part", 0) == 0 || f->name.rfind("prop", 0) == 0 ||
                      f->name.rfind("pre-game", 0) == 0;
    EXPECT_EQ(entry.sequenceCount, part ? 1u : 4u) << f->name;
    // The stage and the marker carry the points the pre-game scene places
    // the character and the marker at.
    const bool pointed = f->id == 301007 || f->id == 301072;
    EXPECT_EQ(LoadU32(entry.header + MDL_SKEL_OFS_ACTION_POINT_COUNT), pointed ? 1u : 0u) << f->name;
    // Its texture is a file of the set, fetched with it.
    ASSERT_EQ(f->dependencies.size(), 1u) << f->name;
    const RealmContentFile* texture = RealmContentFind(Content(), f->dependencies[0]);
    ASSERT_NE(texture, nullptr) << f->name;
    EXPECT_EQ(texture->kind, "texture");
  }
}

// Every model, stored as the download stores it (stream 0 of its id in the
// archive), goes through the program's own model loader: the expansion on
// first open, then the skeleton and geometry parses with every check the
// loader makes of downloaded data (the bone program among them). Nothing is
// refused and nothing is rebuilt: the loaded skeleton has its two bones in
// one chain (the upper one under the lower, the stack left where it started
// after the last bone), its sequences, and the geometry its one geoset.
TEST(RealmContent, EveryModelLoadsThroughTheModelLoader) {
  const std::string dir = TestMakeDir("content_model_load");
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(archive, nullptr) << error;
  FileArchiveSetDefault(archive);
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  for (const RealmContentFile* f : OfKind("model")) {
    HFile file = FileOpenArchiveId(nullptr, f->id, MDL_STREAM_DOWNLOADED, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr) << f->name;
    FileWrite(file, f->bytes.data(), unsigned(f->bytes.size()));
    HandleClose(file);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(f->id, path);
    TestLogCapture log;
    CModelGeometry* geometry = nullptr;
    CModelSkeleton* skeleton = nullptr;
    ModelLoadData(path, &geometry, &skeleton, nullptr);
    for (const std::u16string& line : log.Messages())
      EXPECT_EQ(line.find(u"Model:"), std::u16string::npos)
          << f->name << ": " << std::string(line.begin(), line.end());
    ASSERT_NE(skeleton, nullptr) << f->name;
    ASSERT_NE(geometry, nullptr) << f->name;
    EXPECT_TRUE(FileArchiveHasFile(nullptr, f->id, MDL_STREAM_EXPANDED)) << f->name;
    ASSERT_EQ(skeleton->m_bones.size(), 2u) << f->name;
    const bool composing = (skeleton->m_fileFlags & MDL_SKEL_FLAG_IMPOSTOR) != 0;
    // A skeleton the composite combines names each bone's parent (one-based,
    // 0: a root); any other pushes both bones (stack code 0) and pops both.
    EXPECT_EQ(skeleton->m_bones[0].flags & 0xFF, 0u) << f->name;
    EXPECT_EQ(skeleton->m_bones[1].flags & 0xFF, composing ? 1u : 0u) << f->name;
    if (!composing) {
      EXPECT_EQ(skeleton->m_finalPops & 0xFF, 2) << f->name;
    }
    EXPECT_FALSE(skeleton->m_sequences.empty()) << f->name;
    EXPECT_EQ(geometry->m_geosets.size(), 1u) << f->name;
  }
  ModelShutdown();
  PropContextSet(nullptr);
  PropContextDestroy(context);
  FileArchiveSetDefault(nullptr);
  HandleClose(archive);
}

// Each terrain tile is an ATTX file the download's tile expansion takes.
TEST(RealmContent, EveryTerrainTileExpands) {
  const std::vector<const RealmContentFile*> tiles = OfKind("tile");
  ASSERT_EQ(tiles.size(), 3u);
  for (const RealmContentFile* f : tiles) {
    ASSERT_GT(f->bytes.size(), 4u);
    EXPECT_EQ(std::string(f->bytes.begin(), f->bytes.begin() + 4), "ATTX");
    TArray<uint8_t> out;
    EXPECT_TRUE(TileTextureBloat(f->bytes.data(), unsigned(f->bytes.size()), &out)) << f->name;
    EXPECT_GT(out.Count(), 0u) << f->name;
  }
}

std::u16string IdPath(uint32_t id) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

// Each map is expanded as the download expands it (into stream 1, without a
// log line), then loaded as the current map: terrain, props, path data,
// mission start points and environment are all there, and its seeds are
// walkable.
TEST(RealmContent, EachMapExpandsAndLoadsWithTerrainPropsPathMissionAndEnvironment) {
  const std::vector<ContentMap> maps = ContentMaps();
  ASSERT_EQ(maps.size(), 2u);
  ASSERT_EQ(OfKind("map").size(), 2u);
  for (const ContentMap& m : maps) {
    const RealmContentFile* f = RealmContentFind(Content(), m.id);
    ASSERT_NE(f, nullptr) << m.name;
    EXPECT_EQ(f->kind, "map");
    MapTestArchive archive;
    {
      TestLogCapture log;
      // What the map depends on is stored first, as the download stores it:
      // models expanded beside their download, tiles as expanded.
      for (uint32_t id : f->dependencies) {
        const RealmContentFile* d = RealmContentFind(Content(), id);
        ASSERT_NE(d, nullptr) << id;
        if (d->kind == "tile") {
          TArray<uint8_t> out;
          ASSERT_TRUE(TileTextureBloat(d->bytes.data(), unsigned(d->bytes.size()), &out));
          archive.Write(id, 0, MapBytes(out.begin(), out.end()));
        } else {
          archive.Write(id, 0, d->bytes);
        }
        if (d->kind == "model") {
          EXPECT_TRUE(MdlBloat(id, d->bytes.data(), unsigned(d->bytes.size()), nullptr)) << d->name;
        }
      }
      ASSERT_TRUE(MapBloatDownloaded(m.id, unsigned(f->bytes.size()), f->bytes.data(), nullptr,
                                     nullptr, nullptr))
          << m.name;
      for (const std::u16string& line : log.Messages())
        ADD_FAILURE() << m.name << ": " << std::string(line.begin(), line.end());
    }
    ASSERT_TRUE(MapLoad(IdPath(m.id).c_str(), 0, nullptr, nullptr)) << m.name;
    WorldMap* map = MapGetCurrent();
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->terrain, nullptr) << m.name;
    EXPECT_NE(map->props, nullptr) << m.name;
    EXPECT_NE(map->environment, nullptr) << m.name;
    EXPECT_NE(map->path, nullptr) << m.name;
    const float half = 3072.0f * float(m.chunks) / 2;
    EXPECT_EQ(map->params.rect[0], -half) << m.name;
    EXPECT_EQ(map->params.rect[2], half) << m.name;
    for (const Vec2& seed : m.seeds) {
      EXPECT_TRUE(MapIsPathPointValid({seed.x, seed.y, 0, 0})) << m.name << " " << seed.x;
    }
    MapDestroy();
  }
}

// The whole set through the download's store-time expansion, file by file
// as the file client hands them over (what a file depends on first): no file
// is refused or expanded with a log line; then the start's composite data
// load reads the stored file and each stored map loads.
TEST(RealmContent, TheWholeSetGoesThroughTheDownloadsExpansionAndLoads) {
  MapTestArchive archive;
  std::vector<const RealmContentFile*> order;
  for (const char* pass : {"first", "model", "map"})
    for (const RealmContentFile& f : Content().files) {
      const bool model = f.kind == "model", map = f.kind == "map";
      if ((std::string(pass) == "model") == model && (std::string(pass) == "map") == map)
        order.push_back(&f);
    }
  ASSERT_EQ(order.size(), Content().files.size());
  TestLogCapture log;
  for (const RealmContentFile* f : order) {
    unsigned corrupt = 9;
    TArray<uint8_t> output;
    DownloadBloatFile(f->id, unsigned(f->bytes.size()), f->bytes.data(), &corrupt, &output, nullptr);
    EXPECT_EQ(corrupt, 0u) << f->name;
    archive.Write(f->id, 0, output.Count() ? MapBytes(output.begin(), output.end()) : f->bytes);
  }
  for (const std::u16string& line : log.Messages())
    ADD_FAILURE() << std::string(line.begin(), line.end());
  // Models were expanded beside their download, maps into stream 1.
  for (const RealmContentFile* f : OfKind("model")) EXPECT_TRUE(archive.Has(f->id, MDL_STREAM_EXPANDED)) << f->name;
  for (const RealmContentFile* f : OfKind("map")) EXPECT_TRUE(archive.Has(f->id, 1)) << f->name;
  EXPECT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
  unsigned entries = 0;
  CompositeDataGetEntries(&entries);
  EXPECT_EQ(entries, 1 + CONTENT_PROFESSIONS * (1 + CONTENT_PLAYER_PARTS));
  CompositeDataFree();
  for (const ContentMap& m : ContentMaps()) {
    EXPECT_TRUE(MapLoad(IdPath(m.id).c_str(), 0, nullptr, nullptr)) << m.name;
    MapDestroy();
  }
}

}  // namespace

namespace {

// The "UpdateKey" text back into bytes: "<modulus hex>, <exponent hex>".
bool ParseUpdateKey(const std::string& text, std::vector<uint8_t>* modulus,
                    std::vector<uint8_t>* exponent) {
  const size_t comma = text.find(", ");
  if (comma == std::string::npos) return false;
  auto hex = [](const std::string& t, std::vector<uint8_t>* out) {
    out->clear();
    if (t.empty() || t.size() % 2) return false;
    for (size_t i = 0; i < t.size(); i += 2) {
      unsigned v = 0;
      if (sscanf(t.substr(i, 2).c_str(), "%2x", &v) != 1) return false;
      out->push_back(uint8_t(v));
    }
    return true;
  };
  return hex(text.substr(0, comma), modulus) && hex(text.substr(comma + 2), exponent);
}

}  // namespace

TEST(RealmContent, TheCoreManifestEndsWithThePortalLibrarySignedForItsRole) {
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  ASSERT_GT(count, 0u);
  EXPECT_EQ(ids[count - 1], GC_PORTAL_FILE_ID);
  const RealmContentFile* portal = RealmContentFind(Content(), GC_PORTAL_FILE_ID);
  ASSERT_NE(portal, nullptr);
  EXPECT_EQ(portal->kind, "portal");
  const std::vector<uint8_t> library = PortalLibrary();
  ASSERT_FALSE(library.empty());
  ASSERT_TRUE(Key().SetKey());
  unsigned payload = 0;
  EXPECT_TRUE(CodeVerify(CODE_ROLE_PORTAL, portal->bytes.data(), unsigned(portal->bytes.size()),
                         &payload));
  EXPECT_EQ(payload, library.size());
  EXPECT_TRUE(std::equal(library.begin(), library.end(), portal->bytes.begin()));
  EXPECT_FALSE(CodeVerify(CODE_ROLE_PROGRAM, portal->bytes.data(),
                          unsigned(portal->bytes.size()), &payload));
  CodeVerifyClearKey();
}

// A folder's key is made on its first run and kept beside the content (not
// among the served files): runs into the same folder write the same bytes,
// another folder signs with another key, which the first key refuses.
TEST(RealmContent, EachFolderSignsWithItsOwnKeptKey) {
  const std::string a = TestMakeDir("content_key_a"), b = TestMakeDir("content_key_b");
  const std::vector<uint8_t> library = PortalLibrary();
  std::map<std::string, std::string> firstRun;
  std::vector<uint8_t> signedA, signedB;
  std::string textA, textB;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    std::string error;
    const std::unique_ptr<TestCodeSigner> key = RealmContentSigningKey(a, &error);
    ASSERT_NE(key, nullptr) << error;
    RealmContent content = RealmContentBuild(RealmContentSignPortal(*key, library));
    content.updateKey = RealmContentUpdateKeyText(*key);
    ASSERT_TRUE(RealmContentWrite(content, a, &error)) << error;
    const auto folder = Folder(a);
    if (run == 0) {
      firstRun = folder;
      signedA = RealmContentFind(content, GC_PORTAL_FILE_ID)->bytes;
      textA = content.updateKey;
    } else {
      EXPECT_TRUE(folder == firstRun);
    }
  }
  struct stat st {};
  ASSERT_EQ(stat((a + "/signing-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(TestReadFile(a + "/update-key.txt"), textA + "\n");
  // The private key is in its own file only, which the realm never serves.
  for (const auto& [name, bytes] : firstRun)
    if (name != "signing-key.pem") {
      EXPECT_EQ(bytes.find("PRIVATE KEY"), std::string::npos) << name;
    }
  EXPECT_NE(firstRun["signing-key.pem"].find("PRIVATE KEY"), std::string::npos);
  {
    std::string error;
    const std::unique_ptr<TestCodeSigner> key = RealmContentSigningKey(b, &error);
    ASSERT_NE(key, nullptr) << error;
    signedB = RealmContentSignPortal(*key, library);
    textB = RealmContentUpdateKeyText(*key);
  }
  EXPECT_NE(textA, textB);
  std::vector<uint8_t> modulus, exponent;
  ASSERT_TRUE(ParseUpdateKey(textA, &modulus, &exponent)) << textA;
  ASSERT_TRUE(CodeVerifySetKey(unsigned(modulus.size()), modulus.data(),
                               unsigned(exponent.size()), exponent.data()));
  unsigned payload = 0;
  EXPECT_TRUE(CodeVerify(CODE_ROLE_PORTAL, signedA.data(), unsigned(signedA.size()), &payload));
  EXPECT_FALSE(CodeVerify(CODE_ROLE_PORTAL, signedB.data(), unsigned(signedB.size()), &payload));
  CodeVerifyClearKey();
}

TEST(RealmContent, ADamagedSigningKeyIsRefusedWithItsPath) {
  const std::string dir = TestMakeDir("content_key_damaged");
  TestWriteFile(dir + "/signing-key.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n");
  std::string error;
  EXPECT_EQ(RealmContentSigningKey(dir, &error), nullptr);
  EXPECT_NE(error.find("signing-key.pem"), std::string::npos) << error;
  // A folder that cannot be made is an error too.
  TestWriteFile(dir + "/blocked", "x");
  error.clear();
  EXPECT_EQ(RealmContentSigningKey(dir + "/blocked/sub", &error), nullptr);
  EXPECT_NE(error.find("blocked"), std::string::npos) << error;
}

// The login shows the agreement of the account's territory from the file the
// licence table names: each is made, a UTF-16 text with its leading mark that
// names its version.
TEST(RealmContent, EveryAgreementTheLicenceTableNamesIsAText) {
  unsigned named = 0;
  for (unsigned t = 0; t < CONST_EULA_TERRITORIES; ++t) {
    const ConstEula* row = ConstEulaGet(t);
    for (uint32_t id : row->fileId) {
      if (!id || !row->version) continue;
      ++named;
      const RealmContentFile* file = RealmContentFind(Content(), id);
      ASSERT_NE(file, nullptr) << t << " " << id;
      EXPECT_EQ(file->kind, "agreement");
      ASSERT_GE(file->bytes.size(), 4u);
      ASSERT_EQ(file->bytes.size() % 2, 0u);
      EXPECT_EQ(LoadU16(file->bytes.data()), 0xFEFFu);
      std::string narrow;
      for (size_t i = 2; i < file->bytes.size(); i += 2) {
        const uint16_t c = LoadU16(file->bytes.data() + i);
        ASSERT_LT(c, 0x80u);
        narrow.push_back(char(c));
      }
      EXPECT_NE(narrow.find("version " + std::to_string(row->version)), std::string::npos)
          << narrow;
    }
  }
  EXPECT_GT(named, 0u);
}
