/*
 * Sorts a name taken from model data into refused, file id or path, and fills the matching output.
 * An encoded file id is taken before the other rules are tried; after that the model's own path
 * decides whether the name must be a relative data name, is copied unchanged, or is joined to the
 * model's folder. Both outputs are cleared first, so a refusal leaves id 0 and an empty path.
 */
#include "engine/model/mdlname.h"

#include "base/rtl/file.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"

namespace {

inline bool IsSeparator(wchar c) { return c == u'/' || c == u'\\'; }

// A root ("\x", "/x") or a drive ("c:").
bool HasRootOrDrive(const wchar* name) {
  if (IsSeparator(name[0])) return true;
  return name[0] && name[1] == u':';
}

}  // namespace

MdlNameClass MdlClassifyName(const wchar* modelPath, const wchar* name, MdlNameKind kind,
                             uint32_t* fileId, wchar path[MDL_NAME_MAX_PATH]) {
  *fileId = 0;
  path[0] = 0;
  if (!name || !name[0]) return MDL_NAME_REFUSED;
  if (uint32_t id = FileIdFromPath(name)) {
    *fileId = id;
    return MDL_NAME_FILE_ID;
  }
  const bool idModel = modelPath && FileIdFromPath(modelPath) != 0;
  if (idModel) {
    if (kind == MDL_NAME_LINEAGE || !PathIsSafeDataName(name)) return MDL_NAME_REFUSED;
    if (StrLen(name) >= MDL_NAME_MAX_PATH) return MDL_NAME_REFUSED;
    StrCopy(path, name, MDL_NAME_MAX_PATH);
    return MDL_NAME_PATH;
  }
  if (kind == MDL_NAME_DATA) {
    if (StrLen(name) >= MDL_NAME_MAX_PATH) return MDL_NAME_REFUSED;
    StrCopy(path, name, MDL_NAME_MAX_PATH);
    return MDL_NAME_PATH;
  }
  // A lineage name in a plain-path model: relative to the model's folder.
  if (HasRootOrDrive(name)) return MDL_NAME_REFUSED;
  wchar folder[2 * MDL_NAME_MAX_PATH], joined[2 * MDL_NAME_MAX_PATH];
  PathGetDirectory(folder, modelPath ? modelPath : u"", 2 * MDL_NAME_MAX_PATH);
  // The 2 leaves room for a separator and the terminator. Too long a name is refused, as a
  // shortened path could open another file.
  if (StrLen(folder) + StrLen(name) + 2 >= 2 * MDL_NAME_MAX_PATH) return MDL_NAME_REFUSED;
  PathCombine(joined, folder, name, 2 * MDL_NAME_MAX_PATH);
  if (StrLen(joined) >= MDL_NAME_MAX_PATH) return MDL_NAME_REFUSED;
  StrCopy(path, joined, MDL_NAME_MAX_PATH);
  return MDL_NAME_PATH;
}
