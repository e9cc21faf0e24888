// The account client's templates: skill and equipment templates kept as text
// files (one code each) below the user data folder, listed into records with
// ids, loaded, saved, deleted and renamed.
#include <cstring>

#include "base/os/install/install.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/frame/frame.h"
#include "krz/account/cli/acctclipriv.h"

namespace {

// Indexed by template type, so the order of the entries must match the type values.
const wchar* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills",
                                                          u"Templates/Equipment"};

// The value travels in the pointer itself. Receivers must convert it back to a number, and there
// is nothing to free.
void Notify(uint32_t code, uint32_t value) {
  FrameBroadcast(code, reinterpret_cast<void*>(uintptr_t(value)), nullptr);
}

// Mixes store and type into the name's hash, so equal names of different kinds usually get
// different hashes. Adding and finding must both go through here; directories pass 0 as their
// store.
uint32_t TemplateHash(const wchar* name, uint32_t store, uint32_t type) {
  return StrHashI(name) ^ (store << 8) ^ type;
}

// Different keys may share a hash, so each candidate is compared in full. Names are compared
// without regard to case.
AccountTemplateRecord* FindTemplate(AccountCliContext* context, const wchar* name,
                                    uint32_t store, uint32_t type) {
  uint32_t hash = TemplateHash(name, store, type);
  for (AccountTemplateRecord* r = context->templates.FindFirst(hash); r;
       r = context->templates.FindNext(r))
    if (r->store == store && r->type == type && !StrCmpI(r->name, name)) return r;
  return nullptr;
}

AccountTemplateDir* FindDir(AccountCliContext* context, const wchar* path, uint32_t type) {
  uint32_t hash = TemplateHash(path, 0, type);
  for (AccountTemplateDir* d = context->dirs.FindFirst(hash); d; d = context->dirs.FindNext(d))
    if (d->type == type && !StrCmpI(d->path, path)) return d;
  return nullptr;
}

// The parentheses after new zero the record, and data.word0 == 0 is what marks it as not loaded
// yet. Neither duplicates nor notices are handled here: callers look the name up first and
// announce the record themselves.
AccountTemplateRecord* AddTemplate(AccountCliContext* context, const wchar* name,
                                   uint32_t store, uint32_t type) {
  auto* record = new AccountTemplateRecord();
  record->name = StrDup(name);
  record->store = store;
  record->type = type;
  record->id = context->m_templateIdManager.New(record);
  context->templates.Add(record, TemplateHash(name, store, type));
  return record;
}

// Once released, the id may be given to the next new record. Callers that still have to announce
// it need their own copy, as the record is gone on return.
void DestroyTemplate(AccountCliContext* context, AccountTemplateRecord* record) {
  context->m_templateIdManager.Release(record->id);
  context->templates.Remove(record);
  FREE(record->name);
  delete record;
}

void DestroyDir(AccountCliContext* context, AccountTemplateDir* dir) {
  context->m_templateDirIdManager.Release(dir->id);
  context->dirs.Remove(dir);
  FREE(dir->path);
  delete dir;
}

// For ids that must be valid: 0 or a released id trips an assertion instead of returning null. The
// enumerations ask the id manager directly because they expect gaps.
AccountTemplateRecord* GetTemplate(AccountCliContext* context, uint32_t templateId) {
  ASSERTMSG(templateId, "templateId");
  ASSERTMSG(context->m_templateIdManager.Validate(templateId),
            "m_templateIdManager.Validate(templateId)");
  return static_cast<AccountTemplateRecord*>(context->m_templateIdManager.Get(templateId));
}

AccountTemplateDir* GetDir(AccountCliContext* context, uint32_t dirId) {
  ASSERTMSG(dirId, "dirId");
  ASSERTMSG(context->m_templateDirIdManager.Validate(dirId),
            "m_templateDirIdManager.Validate(dirId)");
  return static_cast<AccountTemplateDir*>(context->m_templateDirIdManager.Get(dirId));
}

// The template's file: the type's folder, the name and ".txt".
void FilePath(uint32_t type, const wchar* name, wchar* path) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "record->type < arrsize(s_directory)");
  AccountCliTemplateGetFolder(type, 0, path, ACCOUNT_TEMPLATE_MAX_PATH);
  // Names can hold backslashes, so the file may lie in a subfolder. The path buffer must have room
  // for ACCOUNT_TEMPLATE_MAX_PATH characters.
  PathCombine(path, path, name, ACCOUNT_TEMPLATE_MAX_PATH);
  unsigned length = StrLen(path);
  // The 5 counts the four characters of ".txt" and the terminator, and the test makes sure that
  // all of them fit.
  if (length + 4 < ACCOUNT_TEMPLATE_MAX_PATH) StrCopy(path + length, u".txt", 5);
}

// A path relative to the type's folder, cleaned; false when nothing is left.
bool RelativeName(const wchar* folder, const wchar* path, bool stripExt, wchar* name) {
  wchar relative[MAX_PATH];
  if (!PathMakeRelative(relative, PATH_REL_FOLDER, folder, 0, path, MAX_PATH)) return false;
  // A path below the folder comes back as ".\sub\name": the record keeps
  // "sub\name", so that the top level has no separator.
  const wchar* start = relative;
  if (start[0] == '.' && (start[1] == '\\' || start[1] == '/')) start += 2;
  wchar stripped[MAX_PATH];
  // The extension has to go before the cleaning, which drops every dot: "Build.txt" would
  // otherwise come out as "Buildtxt". Folders keep their whole name apart from what the cleaning
  // removes.
  if (stripExt)
    PathRemoveExt(stripped, start, MAX_PATH);
  else
    StrCopy(stripped, start, MAX_PATH);
  return AccountCliTemplateCleanName(name, stripped, ACCOUNT_TEMPLATE_MAX_PATH);
}

// Accepts names that lie directly at the filter's level. With the filter "sub\", "sub\a" matches
// because no backslash follows, while "sub\deep\a" does not.
bool NameMatches(const wchar* name, const wchar* filterPath) {
  const wchar* found = StrStr(name, filterPath);
  return found && !StrChr(found + StrLen(filterPath), '\\');
}

// Writes the code's characters as single bytes; false when the file cannot be
// created or written.
bool WriteCode(const wchar* path, const TArray<wchar>& code, bool overwrite) {
  // The name may contain subfolders that do not exist yet, so they are created before the file is
  // opened.
  PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_FILE_PATH);
  unsigned fileError = 0;
  if (!overwrite) {
    // Being able to open the file for reading means it is already there. The caller gets the same
    // false as for a failed write and reports both as a file error.
    if (HFile existing = FileOpen(path, FILE_OPEN_READ, &fileError)) {
      HandleClose(existing);
      return false;
    }
  }
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &fileError);
  if (!file) return false;
  TArray<char> bytes;
  // Zeros, such as a terminator, are left out of the file; ReadCode puts one back at the end.
  for (wchar ch : code)
    if (ch) bytes.Add(char(ch));
  FileWrite(file, bytes.Data(), bytes.Count());
  bool ok = FileFlush(file, &fileError);
  HandleClose(file);
  bytes.Free();
  return ok;
}

// The file's bytes as a code text; false when it cannot be opened.
bool ReadCode(const wchar* path, TArray<wchar>* code) {
  unsigned fileError = 0;
  HFile file = FileOpen(path, FILE_OPEN_READ, &fileError);
  if (!file) return false;
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  const auto* p = static_cast<const uint8_t*>(data);
  code->Clear();
  // Reading through an unsigned pointer keeps bytes from 0x80 up positive when they are widened.
  // The copy has to be complete before the file is unlocked.
  for (unsigned n = 0; n < bytes; ++n) code->Add(wchar(p[n]));
  // The decoder gets a bare pointer without a length, so the text needs this terminator. An empty
  // file becomes an empty text.
  code->Add(0);
  FileUnlock(file, data);
  HandleClose(file);
  return true;
}

// Loads the record's data (the file on first use).
bool LoadData(uint32_t templateId, uint32_t type, void* data, size_t bytes, uint32_t* error) {
  // The bytes argument must be the size of the struct that belongs to the type, since it bounds
  // the copies into and out of the record's union.
  ASSERTMSG(data, "data");
  ASSERTMSG(error, "error");
  *error = ACCOUNT_TEMPLATE_ERROR_NONE;
  AccountCliContext* context = AccountCliGetContext();
  AccountTemplateRecord* record = GetTemplate(context, templateId);
  if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
    ASSERTMSG(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type,
              "ACCOUNT_TEMPLATE_TYPE_SKILL == recordBase->type");
  else
    ASSERTMSG(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP,
              "recordBase->type == ACCOUNT_TEMPLATE_TYPE_EQUIP");
  memset(data, 0, bytes);
  // A record loaded or saved earlier answers from memory, and the file is not read again.
  if (record->data.word0) {
    memcpy(data, &record->data, bytes);
    return true;
  }
  // Only local templates have a file. A record of another store must have its data before it gets
  // here.
  ASSERTMSG(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store,
            "ACCOUNT_TEMPLATE_STORE_LOCAL == record->store");
  wchar path[ACCOUNT_TEMPLATE_MAX_PATH];
  FilePath(record->type, record->name, path);
  TArray<wchar> code;
  if (!ReadCode(path, &code)) {
    *error = ACCOUNT_TEMPLATE_ERROR_FILE;
    return false;
  }
  // Turns the code's characters into bits, then lets the reader for the type fill the caller's
  // struct. The bits must live until that reader is done.
  TArray<uint8_t> bits;
  AccountTemplateCodeToBits(&bits, code.Data());
  code.Free();
  CBitReader reader;
  reader.InitArray(bits);
  bool valid = type == ACCOUNT_TEMPLATE_TYPE_SKILL
                   ? AccountTemplateSkillRead(static_cast<AccountTemplateDataSkill*>(data), &reader)
                   : AccountTemplateEquipRead(static_cast<AccountTemplateDataEquip*>(data), &reader);
  bits.Free();
  if (!valid) {
    *error = ACCOUNT_TEMPLATE_ERROR_CODE;
    return false;
  }
  // The record takes the data only after a successful read, so a file that failed is tried again
  // on the next call.
  memcpy(&record->data, data, bytes);
  return true;
}

// Saves a code under a name (store 0); the record of that name takes the data.
bool Save(uint32_t store, const wchar* name, uint32_t type, const void* data, size_t bytes,
          const TArray<wchar>& code, bool overwrite, uint32_t* error) {
  ASSERTMSG(store < ACCOUNT_TEMPLATE_STORES, "store < ACCOUNT_TEMPLATE_STORES");
  ASSERTMSG(name, "name");
  ASSERTMSG(error, "error");
  *error = ACCOUNT_TEMPLATE_ERROR_NONE;
  wchar clean[ACCOUNT_TEMPLATE_MAX_PATH];
  if (!AccountCliTemplateCleanName(clean, name, ACCOUNT_TEMPLATE_MAX_PATH)) {
    *error = ACCOUNT_TEMPLATE_ERROR_NAME;
    return false;
  }
  AccountCliContext* context = AccountCliGetContext();
  // Looked up by the cleaned name, because that is the form records are stored under.
  AccountTemplateRecord* record = FindTemplate(context, clean, store, type);
  // Names of records ignore case, file names do not: a record keeps one file.
  wchar path[ACCOUNT_TEMPLATE_MAX_PATH];
  FilePath(type, record ? record->name : clean, path);
  // The file comes first: if writing fails, no record has changed and no notice has gone out.
  if (!WriteCode(path, code, overwrite)) {
    *error = ACCOUNT_TEMPLATE_ERROR_FILE;
    return false;
  }
  // An existing record keeps its id and is announced as changed; otherwise a new record is made
  // and announced as added. In both cases the data is in place before the notice, so a receiver
  // can load it at once.
  if (record) {
    memcpy(&record->data, data, bytes);
    Notify(ACCOUNT_NOTICE_TEMPLATE_CHANGED, record->id);
  } else {
    record = AddTemplate(context, clean, store, type);
    memcpy(&record->data, data, bytes);
    Notify(ACCOUNT_NOTICE_TEMPLATE_ADDED, record->id);
  }
  return true;
}

bool SaveRecordData(const AccountTemplateRecord& record, const wchar* name, bool overwrite,
                    uint32_t* error) {
  TArray<wchar> code;
  bool ok;
  if (record.type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
    AccountTemplateDataSkill data = record.data.skill;
    AccountTemplateSkillToCode(data, &code);
    ok = Save(record.store, name, record.type, &data, sizeof(data), code, overwrite, error);
  } else {
    AccountTemplateDataEquip data = record.data.equip;
    AccountTemplateEquipToCode(data, &code);
    ok = Save(record.store, name, record.type, &data, sizeof(data), code, overwrite, error);
  }
  code.Free();
  return ok;
}

}  // namespace

// Each pass destroys the head, and the destroy functions unlink it, which is what makes the loops
// end.
void AccountCliTemplatesFree(AccountCliContext* context) {
  while (AccountTemplateRecord* record = context->templates.Head()) DestroyTemplate(context, record);
  while (AccountTemplateDir* dir = context->dirs.Head()) DestroyDir(context, dir);
  context->templates.Clear();
  context->dirs.Clear();
  HashDestroy(&context->templates);
  HashDestroy(&context->dirs);
}

bool AccountCliTemplateCleanName(wchar* dst, const wchar* src, unsigned dstChars) {
  ASSERTMSG(dst && src, "name");
  // Example: "  ..My:Build?. " loses its leading spaces and then its leading dots. The loop drops
  // the colon, the question mark and the last dot, the final space is trimmed, and "MyBuild" is
  // left.
  ASSERTMSG(dstChars, "destChars");
  while (*src && *src <= 32) ++src;
  while (*src == '.') ++src;
  unsigned n = 0;
  // Stops one short of dstChars to leave room for the terminator, so longer names are cut and not
  // refused.
  for (; *src && n + 1 < dstChars; ++src) {
    wchar ch = *src;
    if (ch < 32) continue;
    // The test against 0x80 must come first: the cast keeps only the low byte, so U+012A would
    // otherwise be taken for '*'. A backslash is not in the list and goes on separating
    // subfolders, while '/' is dropped.
    if (ch < 0x80 && strchr(".*:/<>|\"?", char(ch))) continue;
    dst[n++] = ch;
  }
  while (n && dst[n - 1] <= 32) --n;
  dst[n] = 0;
  // False means that nothing usable was left, as with a name made only of dots; dst is then an
  // empty string.
  return n != 0;
}

// The second argument is not used: the folder depends on the type alone.
void AccountCliTemplateGetFolder(uint32_t type, uint32_t, wchar* path, unsigned destChars) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
  ASSERTMSG(path, "path");
  ASSERTMSG(destChars, "destChars");
  wchar dataPath[ACCOUNT_TEMPLATE_MAX_PATH];
  InstallGetUserDataPath(dataPath, ACCOUNT_TEMPLATE_MAX_PATH);
  PathCombine(path, dataPath, s_directory[type], destChars);
}

void AccountCliTemplateLoad(uint32_t type) {
  AccountCliContext* context = AccountCliGetContext();
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
  // The state is 0 when unlisted, 1 while listing and 2 when done. Any value but 0 returns here,
  // so a second call neither scans again nor sends another notice.
  if (context->m_state[type]) return;
  context->m_state[type] = 1;
  wchar folder[ACCOUNT_TEMPLATE_MAX_PATH], pattern[ACCOUNT_TEMPLATE_MAX_PATH];
  wchar name[ACCOUNT_TEMPLATE_MAX_PATH];
  AccountCliTemplateGetFolder(type, 0, folder);
  TArray<PathFindRecord> found;
  PathCombine(pattern, folder, u"*", ACCOUNT_TEMPLATE_MAX_PATH);
  // Folders and files are collected in two separate passes, both including subfolders. Only names
  // become records here; a template's contents are read when it is first loaded.
  PathFindFiles(&found, pattern, PATH_FIND_DIRS | PATH_FIND_RECURSE);
  for (const PathFindRecord& entry : found) {
    // Paths that leave no name are skipped, and so are folders already known under the same name
    // in any case.
    if (!RelativeName(folder, entry.path, false, name) || FindDir(context, name, type)) continue;
    auto* dir = new AccountTemplateDir();
    dir->path = StrDup(name);
    dir->type = type;
    dir->id = context->m_templateDirIdManager.New(dir);
    context->dirs.Add(dir, TemplateHash(name, 0, type));
  }
  found.Clear();
  PathCombine(pattern, folder, u"*.txt", ACCOUNT_TEMPLATE_MAX_PATH);
  PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_RECURSE);
  for (const PathFindRecord& entry : found) {
    // A template saved before the listing already has its record, and that one stays with its id
    // and data.
    if (!RelativeName(folder, entry.path, true, name) ||
        FindTemplate(context, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type))
      continue;
    AddTemplate(context, name, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
  }
  found.Free();
  // Set before the notice, so a receiver that asks AccountCliTemplateIsReady gets true. One notice
  // covers the whole list, with no "added" notice per template.
  context->m_state[type] = 2;
  Notify(ACCOUNT_NOTICE_TEMPLATES_LISTED, type);
}

bool AccountCliTemplateIsReady(uint32_t type) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
  return AccountCliGetContext()->m_state[type] == 2;
}

// Drops the listing of one type from memory and leaves the files alone. Records of other stores
// stay, and directories go without a notice.
void AccountCliTemplateUnload(uint32_t type) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < arrsize(m_state)");
  AccountCliContext* context = AccountCliGetContext();
  for (AccountTemplateDir* dir = context->dirs.Head(); dir;) {
    // The successor is fetched first because the entry may be freed in this pass.
    AccountTemplateDir* next = context->dirs.Next(dir);
    if (dir->type == type) DestroyDir(context, dir);
    dir = next;
  }
  for (AccountTemplateRecord* record = context->templates.Head(); record;) {
    AccountTemplateRecord* next = context->templates.Next(record);
    if (record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
      // The record is deleted before the notice goes out, so its id has to be saved here.
      uint32_t id = record->id;
      DestroyTemplate(context, record);
      Notify(ACCOUNT_NOTICE_TEMPLATE_REMOVED, id);
    }
    record = next;
  }
  // Lets the next AccountCliTemplateLoad scan again. Until this line a listed type still counts as
  // listed, so a load requested by a receiver of the notices above does nothing.
  context->m_state[type] = 0;
}

// The id doubles as the cursor: start with 0 and pass each result back in. With matching records 1
// and 3 the calls give 1, then 3, then false with the cursor back at 0. The order is that of the
// ids, not of the names.
bool AccountCliTemplateEnum(uint32_t type, const wchar* filterPath, uint32_t* templateId) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
  ASSERTMSG(filterPath, "filterPath");
  ASSERTMSG(templateId, "templateId");
  const AccountIdManager& ids = AccountCliGetContext()->m_templateIdManager;
  for (uint32_t id = *templateId + 1; id < ids.End(); ++id) {
    // Released ids leave empty slots, for which Get returns null.
    auto* record = static_cast<const AccountTemplateRecord*>(ids.Get(id));
    if (record && record->type == type && record->store == ACCOUNT_TEMPLATE_STORE_LOCAL &&
        NameMatches(record->name, filterPath)) {
      *templateId = id;
      return true;
    }
  }
  *templateId = 0;
  return false;
}

// Works with the same cursor as AccountCliTemplateEnum. Directories have no store to check, and
// the ids are separate from the template ids.
bool AccountCliTemplateDirEnum(uint32_t type, const wchar* filterPath, uint32_t* dirId) {
  ASSERTMSG(type < ACCOUNT_TEMPLATE_TYPES, "type < ACCOUNT_TEMPLATE_TYPES");
  ASSERTMSG(filterPath, "filterPath");
  ASSERTMSG(dirId, "dirId");
  const AccountIdManager& ids = AccountCliGetContext()->m_templateDirIdManager;
  for (uint32_t id = *dirId + 1; id < ids.End(); ++id) {
    auto* dir = static_cast<const AccountTemplateDir*>(ids.Get(id));
    if (dir && dir->type == type && NameMatches(dir->path, filterPath)) {
      *dirId = id;
      return true;
    }
  }
  *dirId = 0;
  return false;
}

bool AccountCliTemplateSkillLoad(uint32_t templateId, AccountTemplateDataSkill* data,
                                 uint32_t* error) {
  return LoadData(templateId, ACCOUNT_TEMPLATE_TYPE_SKILL, data, sizeof(*data), error);
}

bool AccountCliTemplateEquipLoad(uint32_t templateId, AccountTemplateDataEquip* data,
                                 uint32_t* error) {
  return LoadData(templateId, ACCOUNT_TEMPLATE_TYPE_EQUIP, data, sizeof(*data), error);
}

// The code goes into the file and the struct into the record, so a later load need not decode the
// file. Overwriting is allowed here, unlike when renaming.
bool AccountCliTemplateSkillSave(uint32_t store, const wchar* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error) {
  TArray<wchar> code;
  AccountTemplateSkillToCode(data, &code);
  bool ok = Save(store, name, ACCOUNT_TEMPLATE_TYPE_SKILL, &data, sizeof(data), code, true, error);
  code.Free();
  return ok;
}

bool AccountCliTemplateEquipSave(uint32_t store, const wchar* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error) {
  TArray<wchar> code;
  AccountTemplateEquipToCode(data, &code);
  bool ok = Save(store, name, ACCOUNT_TEMPLATE_TYPE_EQUIP, &data, sizeof(data), code, true, error);
  code.Free();
  return ok;
}

bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error) {
  ASSERTMSG(error, "error");
  *error = ACCOUNT_TEMPLATE_ERROR_NONE;
  AccountCliContext* context = AccountCliGetContext();
  AccountTemplateRecord* record = GetTemplate(context, templateId);
  // The file goes first. If it cannot be deleted, the record stays and the template remains
  // listed; templates of other stores lose just their record.
  if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
    wchar path[ACCOUNT_TEMPLATE_MAX_PATH];
    FilePath(record->type, record->name, path);
    unsigned fileError = 0;
    if (!FileDelete(path, &fileError)) {
      *error = ACCOUNT_TEMPLATE_ERROR_FILE;
      return false;
    }
  }
  DestroyTemplate(context, record);
  // Uses the parameter because the record has been freed.
  Notify(ACCOUNT_NOTICE_TEMPLATE_REMOVED, templateId);
  return true;
}

// The new name is saved before the old template is deleted, so a failed save leaves the old one in
// place. If no record has the new name yet, the template gets a new id, announced as added before
// the old id is announced as removed. A file that already has the new name makes the call fail.
bool AccountCliTemplateRename(uint32_t templateId, const wchar* newName, uint32_t* error) {
  ASSERTMSG(newName, "newName");
  ASSERTMSG(error, "error");
  *error = ACCOUNT_TEMPLATE_ERROR_NONE;
  // The save may add a record: the old one is found again by id afterwards.
  if (!SaveRecordData(*GetTemplate(AccountCliGetContext(), templateId), newName, false, error))
    return false;
  return AccountCliTemplateDelete(templateId, error);
}

// Returns the part after the last backslash: "sub\Build" gives "Build", and a name without one
// comes back whole. The pointer leads into the record's own string and is valid only as long as
// the record exists.
const wchar* AccountCliTemplateGetName(uint32_t templateId) {
  const wchar* name = GetTemplate(AccountCliGetContext(), templateId)->name;
  const wchar* last = name;
  for (const wchar* p = name; *p; ++p)
    if (*p == '\\') last = p + 1;
  return last;
}

uint32_t AccountCliTemplateGetType(uint32_t templateId) {
  return GetTemplate(AccountCliGetContext(), templateId)->type;
}

uint32_t AccountCliTemplateGetStore(uint32_t templateId) {
  return GetTemplate(AccountCliGetContext(), templateId)->store;
}

// Gives the whole path below the type's folder, not just the last part. The string belongs to the
// directory record and goes away with it when the type is unloaded.
const wchar* AccountCliTemplateDirGetPath(uint32_t dirId) {
  return GetDir(AccountCliGetContext(), dirId)->path;
}

// Decodes the whole code into two scratch structs and keeps only the kind, so no record or file is
// involved.
uint32_t AccountCliTemplateCodeGetType(const wchar* code) {
  ASSERTMSG(code, "templateCode");
  TArray<uint8_t> bits;
  AccountTemplateCodeToBits(&bits, code);
  CBitReader reader;
  reader.InitArray(bits);
  AccountTemplateDataSkill skill;
  AccountTemplateDataEquip equip;
  uint32_t kind = AccountTemplateReadAny(&reader, &skill, &equip);
  bits.Free();
  return kind;
}

void AccountCliTemplateSkillToCode(const AccountTemplateDataSkill& data, TArray<wchar>* text) {
  AccountTemplateSkillToCode(data, text);
}
bool AccountCliTemplateSkillFromCode(const wchar* code, AccountTemplateDataSkill* data,
                                     uint32_t* error) {
  uint32_t ignored;
  // The error pointer may be null here, in which case a local takes the value. The functions that
  // load, save, delete or rename templates assert on null instead.
  return AccountTemplateSkillFromCode(code, data, error ? error : &ignored);
}
void AccountCliTemplateEquipToCode(const AccountTemplateDataEquip& data, TArray<wchar>* text) {
  AccountTemplateEquipToCode(data, text);
}
bool AccountCliTemplateEquipFromCode(const wchar* code, AccountTemplateDataEquip* data,
                                     uint32_t* error) {
  uint32_t ignored;
  return AccountTemplateEquipFromCode(code, data, error ? error : &ignored);
}
void AccountCliTemplateSkillClearUnusedSecondary(AccountTemplateDataSkill* data) {
  AccountTemplateSkillClearUnusedSecondary(data);
}
bool AccountCliTemplateSkillUsesSecondary(const AccountTemplateDataSkill& data) {
  return AccountTemplateSkillUsesSecondary(data);
}
