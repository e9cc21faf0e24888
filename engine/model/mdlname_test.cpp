/*
 * Runs one table of names through MdlClassifyName, for a model addressed by file id and for a
 * plain-path model. Each row holds the model path, the name, its kind and the expected class, with
 * the expected text when the class is a path. The loop checks the class for each row, and the id
 * or the path only where the class says that output is filled.
 */
#include "engine/model/mdlname.h"

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"

namespace {

TEST(MdlName, Table) {
  wchar idModel[FILE_ID_MAX_PATH], idName[FILE_ID_MAX_PATH];
  FileIdToPath(0x1234, idModel);
  FileIdToPath(0x55, idName);
  // As a lineage name its 300 characters still fit the 520-character join buffers next to the
  // short folder, so that row is refused by the 260 check after the join.
  const std::u16string longName(300, u'a');
  struct Case {
    const wchar* model;
    const wchar* name;
    MdlNameKind kind;
    MdlNameClass expected;
    std::u16string path;
  } cases[] = {
      // A file-id model: lineage by file id only.
      {idModel, idName, MDL_NAME_LINEAGE, MDL_NAME_FILE_ID, u""},
      {idModel, u"other.mdl", MDL_NAME_LINEAGE, MDL_NAME_REFUSED, u""},
      {idModel, u"/abs/other.mdl", MDL_NAME_LINEAGE, MDL_NAME_REFUSED, u""},
      // ... other names: file ids and plain relative paths.
      {idModel, idName, MDL_NAME_DATA, MDL_NAME_FILE_ID, u""},
      {idModel, u"textures/bark.tex", MDL_NAME_DATA, MDL_NAME_PATH, u"textures/bark.tex"},
      {idModel, u"textures/../../etc/passwd", MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
      {idModel, u"..\\x.tex", MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
      {idModel, u"a..b.tex", MDL_NAME_DATA, MDL_NAME_PATH, u"a..b.tex"},
      {idModel, u"\\root.tex", MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
      {idModel, u"c:x.tex", MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
      {idModel, longName.c_str(), MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
      // A plain-path model: lineage joined to the model's folder.
      {u"models/tree.mdl", u"trunk.mdl", MDL_NAME_LINEAGE, MDL_NAME_PATH, u"models\\trunk.mdl"},
      {u"models/tree.mdl", idName, MDL_NAME_LINEAGE, MDL_NAME_FILE_ID, u""},
      {u"models/tree.mdl", u"/etc/x.mdl", MDL_NAME_LINEAGE, MDL_NAME_REFUSED, u""},
      {u"models/tree.mdl", u"d:\\x.mdl", MDL_NAME_LINEAGE, MDL_NAME_REFUSED, u""},
      {u"models/tree.mdl", longName.c_str(), MDL_NAME_LINEAGE, MDL_NAME_REFUSED, u""},
      {u"models/tree.mdl", u"bark.tex", MDL_NAME_DATA, MDL_NAME_PATH, u"bark.tex"},
      {u"models/tree.mdl", u"", MDL_NAME_DATA, MDL_NAME_REFUSED, u""},
  };
  for (const Case& c : cases) {
    // Names the failing row; the copy narrows each UTF-16 unit to a char, enough for these ASCII
    // names.
    SCOPED_TRACE(std::string(c.name, c.name + std::u16string(c.name).size()));
    // Neither 0 nor 0x55, so an id left unwritten cannot pass.
    uint32_t fileId = 7;
    wchar path[MDL_NAME_MAX_PATH];
    EXPECT_EQ(MdlClassifyName(c.model, c.name, c.kind, &fileId, path), c.expected);
    if (c.expected == MDL_NAME_FILE_ID) {
      EXPECT_EQ(fileId, 0x55u);
    }
    if (c.expected == MDL_NAME_PATH) {
      EXPECT_EQ(std::u16string(path), c.path);
    }
  }
}

}  // namespace
