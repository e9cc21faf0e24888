// The generator test of the built-in post-processing materials: every program
// and material is rebuilt from the programs' texts (engine/gr/testlib/
// grbuiltingen.h). When a committed array differs, the test fails, prints the
// new generated section and writes the whole new file to the test folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/testlib/grbuiltingen.h"
#include "engine/services/postproc/postproc_builtin.h"
#include "engine/services/postproc/postproc_builtin_desc.h"

namespace {

TEST(PostProcBuiltin, EveryProgramAndMaterialIsRebuiltFromItsText) {
  std::vector<builtingen::ProgramText> texts;
  for (const PostProcBuiltinProgram& p : kPostProcPrograms) texts.push_back({p.name, p.text});
  const std::vector<builtingen::MaterialDesc> materials = PostProcBuiltinDescriptions();
  ASSERT_EQ(materials.size(), size_t(POSTPROC_PASSES));
  const builtingen::Generated g =
      builtingen::Generate(texts.data(), POSTPROC_PROGRAMS, materials);
  EXPECT_TRUE(g.errors.empty()) << g.errors;
  bool same = true;
  for (uint32_t i = 0; i < POSTPROC_PROGRAMS; ++i) {
    const PostProcBuiltinProgram& p = kPostProcPrograms[i];
    if (std::vector<uint32_t>(p.tokens, p.tokens + p.count) != g.tokens[i]) {
      ADD_FAILURE() << "program " << p.name << ": the committed tokens differ";
      same = false;
    }
  }
  for (uint32_t pass = 0; pass < POSTPROC_PASSES; ++pass) {
    uint32_t bytes = 0;
    const uint8_t* data = PostProcBuiltinMaterial(PostProcPass(pass), &bytes);
    if (std::string(reinterpret_cast<const char*>(data), bytes) != g.materials[pass]) {
      ADD_FAILURE() << materials[pass].array << ": the committed bytes differ";
      same = false;
    }
  }
  if (!same) {
    const std::string section =
        builtingen::Section(texts.data(), POSTPROC_PROGRAMS, materials, g);
    const std::string path = testing::TempDir() + "postproc_builtin.cpp";
    std::ofstream(path) << builtingen::Splice(KRZ_POSTPROC_BUILTIN_SOURCE, section);
    ADD_FAILURE() << "new file written to " << path << "\n" << section;
  }
}

}  // namespace
