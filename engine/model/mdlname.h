// The rules for names that model data gives: lineage files, textures, sounds,
// material files, attachments and effects-table names. Model data comes from
// the servers, so a name may only reach files the model may reach.
//
// - A model addressed by file id (its path encodes an archive file id):
//   a lineage name must be an encoded file id; any other name an encoded file
//   id or a relative path with no ".." component, no root and no drive.
// - A plain-path model (a local file a tool or a test opened): encoded file ids
//   and relative paths; a lineage name is joined to the model's folder, within
//   260 characters. Roots and drives (either separator) are refused for
//   lineage; other names keep the path as given.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum MdlNameKind : unsigned {
  MDL_NAME_LINEAGE,
  MDL_NAME_DATA,  // any other name from model data
};

enum MdlNameClass : unsigned {
  MDL_NAME_REFUSED,
  MDL_NAME_FILE_ID,  // *fileId holds it
  MDL_NAME_PATH,     // path holds what to open
};

constexpr unsigned MDL_NAME_MAX_PATH = 260;

// Sorts name by the rules above. modelPath is the path of the model the name
// comes from; path receives MDL_NAME_MAX_PATH characters at most.
MdlNameClass MdlClassifyName(const wchar* modelPath, const wchar* name, MdlNameKind kind,
                             uint32_t* fileId, wchar path[MDL_NAME_MAX_PATH]);
