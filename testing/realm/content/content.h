// The realm's content set: every file the local realm's file server serves,
// made from the project's own writers and test builders. Deterministic: the
// same bytes on every run and every machine. Never linked into Krz.
//
// The folder it writes (the realm's file server reads it):
//   files/XXXXXXXX  one file per file id (8 lowercase hex digits), the bytes
//                   a file server sends for it (the downloaded form; the
//                   client expands maps, models and textures when it stores
//                   them)
//   serve.txt       "program <id>", "deplist <id>": the file server's
//                   information message
//   content.txt     what each file is, one line per file: "<id> <kind> <name>"
//   update-key.txt  the public key the portal library is signed with, in the
//                   form of the client's "UpdateKey" setting (the realm puts it
//                   into the client's settings; not served)
// and, kept beside them (never served, never in the repository), the
// folder's signing key "signing-key.pem", made on the first run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TestCodeSigner;

// Generated file ids: the program's own ids (the composite data file, the
// sound profiles, the UI art) are taken from the program's headers; the
// files only the content names (models, textures, maps, sounds) take ids from
// this block, clear of the program's ids and of the placeholder manifests.
constexpr uint32_t REALM_CONTENT_ID_BASE = 2000000;
// Every file is its own current version: file id = base id, so the
// dependency list names each file under its own id. The list itself:
constexpr uint32_t REALM_CONTENT_DEPLIST_FILE_ID = 4097;
// The models of the realm's NPC and monster classes (the game server names
// them in the classes it sends).
constexpr uint32_t REALM_CONTENT_NPC_MODEL = REALM_CONTENT_ID_BASE + 1100;
constexpr uint32_t REALM_CONTENT_MONSTER_MODEL = REALM_CONTENT_ID_BASE + 1101;

struct RealmContentFile {
  uint32_t id = 0;
  std::string kind;  // deplist, composite, profile, forms, texture, model, map, sound, music
  std::string name;  // what it is, for content.txt and failures
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> dependencies;  // base ids stored before it (the dependency list's)
};

struct RealmContent {
  std::vector<RealmContentFile> files;  // sorted by id, the dependency list among them
  uint32_t programFileId = 0;
  uint32_t depListFileId = REALM_CONTENT_DEPLIST_FILE_ID;
  std::string updateKey;  // update-key.txt's text (empty: none written)
};

// Builds the whole set, with portalFile (the portal library in its signed
// form; empty: none) as the portal library's file (GC_PORTAL_FILE_ID). The
// core manifest's ids (ConstManifestGetBaseIds) are all among the files;
// RealmContentMissingCore names any that are not.
RealmContent RealmContentBuild(const std::vector<uint8_t>& portalFile);
std::vector<uint32_t> RealmContentMissingCore(const RealmContent& content);
const RealmContentFile* RealmContentFind(const RealmContent& content, uint32_t id);

// Writes the folder (files/, serve.txt, content.txt), replacing files/ as a
// whole. False with a message when a file cannot be written.
bool RealmContentWrite(const RealmContent& content, const std::string& dir, std::string* error);

// The folder's signing key: "<dir>/signing-key.pem" read, or made and written
// (owner-only) when the folder has none, so every run into one folder signs
// with the same key. Null with a message when the file cannot be read or
// written or holds no usable key.
std::unique_ptr<TestCodeSigner> RealmContentSigningKey(const std::string& dir,
                                                       std::string* error);
// The key's public half as the "UpdateKey" setting writes it: the modulus and
// the exponent as hex bytes, little-endian as the setting takes them, joined
// by ", ".
std::string RealmContentUpdateKeyText(const TestCodeSigner& key);
// The provider library's bytes signed for the portal role.
std::vector<uint8_t> RealmContentSignPortal(const TestCodeSigner& key,
                                            const std::vector<uint8_t>& library);

// The dependency list's bytes for the files: a 0, then {file id, base id,
// dependencies..., 0} per file.
std::vector<uint8_t> RealmContentDepList(const std::vector<RealmContentFile>& files);
