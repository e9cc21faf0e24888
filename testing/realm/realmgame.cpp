// The realm's game server: channel 0 of the played character's connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/agent/agent.h"
#include "krz/char/charcli.h"
#include "krz/mission/msnsummary/charsummary.h"
#include "krz/net/cli/gcgamecmd.h"
#include "testing/peers/fakeauthsrv.h"
#include "testing/peers/msgpeer.h"
#include "testing/realm/content/content.h"
#include "testing/realm/realm.h"

namespace {

const RealmMap kMaps[] = {
    // The outpost: 2 x 2 terrain chunks of 3072 units around the origin.
    {REALM_MAP_OUTPOST, 2002000, 0, {{100, 100}, {-600, 400}}},
    // The explorable area: 4 x 4 chunks.
    {REALM_MAP_EXPLORABLE, 2002001, 1, {{0, 0}, {2000, 2000}}},
};
// Half the side of each map's square (the content generator's chunks).
float HalfSide(const RealmMap& map) { return map.kind == 0 ? 3072.0f : 6144.0f; }

// The client's messages (ids of channel 0).
enum : uint32_t {
  kGoodbye = GC_GAME_MSG_GOODBYE,
  kFrameRate = GC_GAME_MSG_FRAME_RATE,
  kSkillSelf = 37,      // skill, copy, target, value
  kMoveDirection = 59,  // from (x, y), plane, step (x, y), direction code
  kMoveToPoint = 60,    // x, y, plane
  kHeading = 62,        // angle, ratio
  kBlob = 67,           // the character's preference blob
  kSkillOther = 68,     // skill, copy, target, value
  kStopped = 69,        // x, y, plane
  kChat = 0x62,         // agent, text
  kManifestDone = 0x86, // the map's files are in
  kMapNotLoaded = 0x8a, // no window loaded the map
  kLoaded = 0x8e,       // the connection identity
  kReady = 0x8f,        // language, audio language
  kTextLanguage = 0x92,
  kAudioLanguage = 0x93,
  kTravelToMap = 0xaf,  // map, territory, district, language, option
  // The character creation's.
  kProfession = 94,     // chapter, profession
  kCreateAskDone = 0x88,  // the go-ahead taken
  kCreate = 0x89,       // the name (20 characters), the appearance (8 bytes)
};
// The server's messages.
enum : uint32_t {
  kMsgTeamToken = 0xf1,
  kMsgMonsterClass = 0x55,
  kMsgPlayer = 0x58,
  kMsgTextPiece = 0x5c,
  kMsgTextPlayer = 0x5d,
  kMsgTextAgent = 0x5e,
  kMsgAgentName = 0x9a,
  kMsgSkillBar = 0xd9,   // agent, skills, copies, create
  kMsgSkillDone = 0xe1,  // agent, skill, copy: a use no longer pending
  kMsgMapLoad = 0x193,
  kMsgManifestData = 0x194,   // count, bytes
  kMsgManifestEnd = 0x195,    // type, map, version
  kMsgManifestPhase = 0x196,  // phase: 1 the file list
  kMsgDescribe = 0x197,
  kMsgConnectOther = 0x1a3,
  kMsgProfession = 0xb6,  // agent, primary, secondary, pvp
  kMsgCreated = 0x186,    // id, name, map, summary
  kMsgCreateAsk = 0x188,
  kMsgCreateRefused = 0x189,  // reason
};
// The game type of a character creation's connection.
constexpr uint32_t kGameTypeCreation = 11;
// The refusal a creation's name gets when the account cannot take it.
constexpr uint32_t kCreateRefusedName = 29;

constexpr uint32_t kPlayerId = 1;
constexpr uint32_t kPlayerAgent = 1;
constexpr uint32_t kNpcAgent = 2;
constexpr uint32_t kMonsterAgent = 3;
constexpr uint32_t kNpcClass = 0;      // monster class indexes
constexpr uint32_t kMonsterClass = 1;
constexpr uint32_t kTeamToken = 1;
constexpr uint32_t kClassColor = 100u << 24;
constexpr uint32_t kDistrict = 1;
// The territory byte that keeps the client's territory (-3).
constexpr uint32_t kTerritoryCurrent = 0xFD;
// The literal string: its template is its one literal parameter.
constexpr uint32_t kStringLiteral = 8;
// The server event that gives the client control of an agent (bit 0) as a
// fresh start (bit 1).
constexpr uint32_t kControlFresh = 3;
// A player's move speed fraction and maximum speed (units per second).
constexpr float kMoveSpeed = 1.0f;
constexpr float kMaxSpeed = 288.0f;
constexpr float kRadius = 20.0f;
// The chat tabs' designator characters and their channels.
struct Designator {
  char16_t c;
  uint32_t channel;
};
constexpr Designator kDesignators[] = {
    {u'!', 3}, {u'@', 9}, {u'#', 11}, {u'$', 12}, {u'%', 0}, {u'"', 14},
};
constexpr uint32_t kChannelLocal = 3;

const char16_t kNpcName[] = u"Guide";
const char16_t kMonsterName[] = u"Wanderer";
const char16_t kNpcGreeting[] = u"Welcome to the local realm.";

uint32_t Word(const uint8_t* record, size_t offset) {
  uint32_t value;
  memcpy(&value, record + offset, 4);
  return value;
}
float Float(const uint8_t* record, size_t offset) { return std::bit_cast<float>(Word(record, offset)); }
uintptr_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
template <typename T>
uintptr_t Ptr(const T* p) {
  return reinterpret_cast<uintptr_t>(p);
}

std::string Number(float value) {
  char text[32];
  snprintf(text, sizeof(text), "%.0f", double(value));
  return text == std::string("-0") ? "0" : text;
}

// The server's file time: 100-ns units since 1601.
void FileTime(uint8_t out[8]) {
  const uint64_t unixNs = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
  const uint64_t value = unixNs / 100 + 116444736000000000ull;
  for (int k = 0; k < 8; ++k) out[k] = uint8_t(value >> (8 * k));
}

}  // namespace

const RealmMap* RealmFindMap(uint32_t mapId) {
  for (const RealmMap& map : kMaps)
    if (map.id == mapId) return &map;
  return nullptr;
}

const RealmMap& RealmMapOrOutpost(uint32_t mapId) {
  const RealmMap* map = RealmFindMap(mapId);
  return map ? *map : kMaps[0];
}

std::u16string RealmCodedLiteral(uint32_t stringId, const std::u16string& text) {
  std::u16string out;
  // The string id as digit words, the most significant first.
  constexpr uint32_t kBase = 0x100, kMore = 0x8000, kRadix = 0x7F00;
  uint32_t power = 1;
  while (stringId / power >= kRadix) power *= kRadix;
  for (; power > 1; power /= kRadix) out.push_back(char16_t((stringId / power) % kRadix + kBase + kMore));
  out.push_back(char16_t(stringId % kRadix + kBase));
  out.push_back(char16_t(kBase + 7));  // the first literal parameter
  for (char16_t c : text) {
    if (c == u'[' || c == u'\\' || c == u']') out.push_back(u'\\');
    out.push_back(c < 10 ? u'\uFFFD' : c);
  }
  out.push_back(1);  // ends the literal
  return out;
}

// One game connection, on its own thread.
struct RealmGameServer::Session : PeerSink {
  enum State { DESCRIBED, DOWNLOADING, LOADING, IN_WORLD, CREATING };

  RealmGameServer* server = nullptr;
  int fd = -1;
  MsgConn* conn = nullptr;
  RealmCharacter character;
  std::string name;  // the character's name for the record
  const RealmMap* map = nullptr;
  State state = DESCRIBED;
  bool ended = false;
  bool creation = false;  // a character creation's connection (no character yet)
  std::string refusal;
  std::set<uint32_t> unserved;
  float x = 0, y = 0;  // where the server has the player's agent
  uint32_t clock = 0;  // the server clock (ms since the world entry)
  uint32_t nextWander = 0;
  unsigned wanderLeg = 0;
  std::chrono::steady_clock::time_point lastTick;

  static void Write(void* context, const void* data, uint32_t bytes) {
    SendAll(static_cast<Session*>(context)->fd, data, bytes);
  }
  void Send(std::initializer_list<uintptr_t> args) {
    MsgConnSendArgs(conn, args.begin(), uint32_t(args.size()));
  }
  void Note(const std::string& line) { server->m_record->Add(line); }
  bool Refuse(const std::string& what) {
    refusal = what;
    return false;
  }
  // The point inside the map's square (a unit inside its edges).
  void Clamp(float* px, float* py) const {
    const float half = HalfSide(*map) - 1;
    *px = std::clamp(*px, -half, half);
    *py = std::clamp(*py, -half, half);
  }

  void Describe();
  void SendManifest();
  void LoadMap();
  void Enter();
  void CreateAgent(uint32_t agent, uint32_t classData, float ax, float ay, float maxSpeed);
  bool Move(const char* kind, float tx, float ty);
  void Chat(const uint8_t* record);
  void Travel(uint32_t mapId);
  void Skill(uint32_t skill, uint32_t copy, uint32_t target);
  void Tick();
  void AskCreation();
  void Create(const uint8_t* record);
  bool OnCreationRecord(uint32_t id, const uint8_t* record);
  bool OnPeerRecord(const uint8_t* record) override;
};

// A creation's connection: once the client is ready, the go-ahead for the
// creation screens and the player's record (its agent is the one the
// profession answers name); no map is loaded.
void RealmGameServer::Session::AskCreation() {
  state = CREATING;
  const char16_t none[1] = {};
  Send({kMsgPlayer, kPlayerId, kPlayerAgent, 0, 1, 0, 0, Ptr(none)});
  Send({kMsgCreateAsk});
  Note("creation");
}

// The creation: the character joins the account with the summary of the
// appearance the client chose, and the client learns its id, name, map and
// summary (it then asks the authentication server to play it).
void RealmGameServer::Session::Create(const uint8_t* r) {
  std::u16string newName;
  for (size_t i = 0; i < 20; ++i) {
    char16_t c;
    memcpy(&c, r + 4 + 2 * i, 2);
    if (!c) break;
    newName.push_back(c);
  }
  CharSummary summary{};
  summary.words[CHAR_SUMMARY_APPEARANCE] = Word(r, 44);
  TArray<uint8_t> packed;
  CharSummaryWrite(summary, &packed);
  const std::vector<uint8_t> bytes(packed.Data(), packed.Data() + packed.Count());
  const std::string why = server->m_account->Create(newName, bytes);
  Note("create name=" + RealmField(RealmU8(newName)) + " summary=" +
       RealmHex(bytes.data(), uint32_t(bytes.size())) + (why.empty() ? "" : " refused=" + RealmField(why)));
  RealmCharacter made;
  if (!why.empty() || !server->m_account->Find(newName, &made)) {
    Send({kMsgCreateRefused, kCreateRefusedName});
    return;
  }
  char16_t nameField[20] = {};
  memcpy(nameField, made.name.data(), 2 * std::min<size_t>(made.name.size(), 19));
  Send({kMsgCreated, Ptr(made.id), Ptr(nameField), map->id, made.summary.size(), Ptr(made.summary.data())});
}

bool RealmGameServer::Session::OnCreationRecord(uint32_t id, const uint8_t* r) {
  switch (id) {
    case kReady:
      if (state == DESCRIBED) AskCreation();
      return true;
    case kCreateAskDone:
      return true;
    case kProfession:
      // The profession is the player's as asked (1 when it names none).
      if (state == CREATING)
        Send({kMsgProfession, kPlayerAgent, Word(r, 8) >= 1 && Word(r, 8) <= 10 ? Word(r, 8) : 1, 0, 0});
      return true;
    case kCreate:
      if (state == CREATING) Create(r);
      return true;
    default:
      if (unserved.insert(id).second) Note("unserved message=" + std::to_string(id));
      return true;
  }
}

void RealmGameServer::Session::Describe() {
  Send({kMsgDescribe, kPlayerId, map->id, map->kind, kDistrict, 0, 0});
}

void RealmGameServer::Session::SendManifest() {
  // The map's manifest (type 0: the files the loading screen waits for): the
  // map file, the file client fetching what it depends on first. The list:
  // the count, then the first id (later ids would follow as steps).
  uint8_t list[6] = {1, 0};
  for (int k = 0; k < 4; ++k) list[2 + k] = uint8_t(map->fileId >> (8 * k));
  Send({kMsgManifestPhase, 1});
  Send({kMsgManifestData, sizeof(list), Ptr(list)});
  Send({kMsgManifestEnd, 0, map->id, 1});
  state = DOWNLOADING;
}

void RealmGameServer::Session::LoadMap() {
  uint8_t time[8];
  FileTime(time);
  x = map->starts[0][0];
  y = map->starts[0][1];
  Send({kMsgMapLoad, map->fileId, Bits(x), Bits(y), 0, 0, 0, Ptr(time)});
  state = LOADING;
}

void RealmGameServer::Session::CreateAgent(uint32_t agent, uint32_t classData, float ax, float ay,
                                           float maxSpeed) {
  const float infinity = INFINITY;
  Send({AGENT_MSG_CREATE, agent, classData, KRZ_AGENTDEF_CHAR, AGENT_FLAG_COLLIDE, Bits(ax), Bits(ay),
        0, Bits(0.0f), Bits(1.0f), 0, Bits(maxSpeed), Bits(kMoveSpeed), Bits(kRadius), kTeamToken,
        Bits(0.0f), 0, 0, 0, 0, Bits(0.0f), Bits(0.0f), Bits(infinity), Bits(infinity), 0, 0,
        Bits(infinity), Bits(infinity), 0});
}

void RealmGameServer::Session::Enter() {
  state = IN_WORLD;
  clock = 0;
  nextWander = server->m_options.wanderMs;
  wanderLeg = 0;
  lastTick = std::chrono::steady_clock::now();
  // The agents of the map before go (server event 0 removes every agent);
  // the clock starts again.
  Send({AGENT_MSG_SERVER_EVENT, 0, 0});
  Send({AGENT_MSG_RESET, 0});
  Send({kMsgTeamToken, kTeamToken});
  // The player's record: the appearance word of the summary the client made
  // at the creation (0 when the realm cannot read it).
  CharSummary summary{};
  uint32_t look = 0;
  if (CharSummaryRead(unsigned(character.summary.size()), character.summary.data(), &summary, nullptr))
    look = summary.words[CHAR_SUMMARY_APPEARANCE];
  char16_t playerName[32] = {};
  memcpy(playerName, character.name.data(), 2 * std::min<size_t>(character.name.size(), 19));
  Send({kMsgPlayer, kPlayerId, kPlayerAgent, look, 1, 0, 0, Ptr(playerName)});
  CreateAgent(kPlayerAgent, CHAR_CLASS_PLAYER_BASE | kPlayerId, x, y, kMaxSpeed);
  Send({AGENT_MSG_SERVER_EVENT, kPlayerAgent, kControlFresh});
  // The player's skill bar: empty (the realm's characters own no skills).
  const uint32_t noSkills[1] = {};
  Send({kMsgSkillBar, kPlayerAgent, 0, Ptr(noSkills), 0, Ptr(noSkills), 1});
  // The NPC beside the first start point and the monster beside the second.
  const char16_t none[1] = {};
  // Their classes: their models (the content's), drawn at 100 percent (the
  // colour word's top byte), no hue.
  Send({kMsgMonsterClass, kNpcClass, REALM_CONTENT_NPC_MODEL, 0, kClassColor, 0, 0, 0, 0, Ptr(none)});
  Send({kMsgMonsterClass, kMonsterClass, REALM_CONTENT_MONSTER_MODEL, 0, kClassColor, 0, 0, 0, 0,
        Ptr(none)});
  float npcX = map->starts[0][0] + 150, npcY = map->starts[0][1];
  float monsterX = map->starts[1][0], monsterY = map->starts[1][1];
  Clamp(&npcX, &npcY);
  Clamp(&monsterX, &monsterY);
  const std::u16string npcName = RealmCodedLiteral(kStringLiteral, kNpcName);
  const std::u16string monsterName = RealmCodedLiteral(kStringLiteral, kMonsterName);
  Send({kMsgAgentName, kNpcAgent, Ptr(npcName.c_str())});
  Send({kMsgAgentName, kMonsterAgent, Ptr(monsterName.c_str())});
  CreateAgent(kNpcAgent, CHAR_CLASS_MONSTER_BASE | kNpcClass, npcX, npcY, 0);
  CreateAgent(kMonsterAgent, CHAR_CLASS_MONSTER_BASE | kMonsterClass, monsterX, monsterY, kMaxSpeed);
  // The NPC speaks.
  const std::u16string greeting = RealmCodedLiteral(kStringLiteral, kNpcGreeting);
  Send({kMsgTextPiece, Ptr(greeting.c_str())});
  Send({kMsgTextAgent, kNpcAgent, 0, Ptr(none)});
  Note("enter character=" + name + " map=" + std::to_string(map->id));
}

bool RealmGameServer::Session::Move(const char* kind, float tx, float ty) {
  if (!std::isfinite(tx) || !std::isfinite(ty)) return Refuse("a move to a point that is not a number");
  Clamp(&tx, &ty);
  Note(std::string(kind) + " x=" + Number(tx) + " y=" + Number(ty));
  x = tx;
  y = ty;
  Send({AGENT_MSG_MOVE_TO, kPlayerAgent, Bits(tx), Bits(ty), 0, 0});
  return true;
}

void RealmGameServer::Session::Chat(const uint8_t* r) {
  // The line: the tab's designator, then the text (at most 137 characters).
  std::u16string line;
  for (size_t i = 0; i < 137; ++i) {
    char16_t c;
    memcpy(&c, r + 8 + 2 * i, 2);
    if (!c) break;
    line.push_back(c);
  }
  uint32_t channel = kChannelLocal;
  std::u16string text = line;
  for (const Designator& d : kDesignators)
    if (!line.empty() && line[0] == d.c) {
      channel = d.channel;
      text = line.substr(1);
    }
  Note("chat channel=" + std::to_string(channel) + " text=" + RealmField(RealmU8(text)));
  // Echoed to the channel as the player's line: "Name: text".
  const std::u16string coded = RealmCodedLiteral(kStringLiteral, character.name + u": " + text);
  // The text travels in pieces of at most 121 words.
  for (size_t at = 0; at < coded.size(); at += 121) {
    const std::u16string piece = coded.substr(at, 121);
    Send({kMsgTextPiece, Ptr(piece.c_str())});
  }
  Send({kMsgTextPlayer, kPlayerId, channel});
}

void RealmGameServer::Session::Travel(uint32_t mapId) {
  const RealmMap* target = RealmFindMap(mapId);
  if (!target) {
    Note("travel map=" + std::to_string(mapId) + " refused=no\\x20such\\x20map");
    return;
  }
  Note("travel map=" + std::to_string(mapId));
  // The client connects anew for the other map: the same game server, the
  // map in the connect header.
  const NetAddress address = server->Address();
  Send({kMsgConnectOther, Ptr(&address), 1, kTerritoryCurrent, target->id, 0, 0});
}

void RealmGameServer::Session::Skill(uint32_t skill, uint32_t copy, uint32_t target) {
  Note("skill id=" + std::to_string(skill) + " target=" + std::to_string(target));
  // The answer: the player's use of the skill is done (no longer pending).
  Send({kMsgSkillDone, kPlayerAgent, skill, copy});
}

void RealmGameServer::Session::Tick() {
  if (state != IN_WORLD) return;
  const auto now = std::chrono::steady_clock::now();
  const uint32_t elapsed =
      uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count());
  if (elapsed < server->m_options.tickMs) return;
  lastTick = now;
  clock += elapsed;
  Send({AGENT_MSG_ADVANCE, elapsed});
  if (clock < nextWander) return;
  // The monster walks between its start point and a point 300 units east.
  nextWander = clock + server->m_options.wanderMs;
  float wx = map->starts[1][0] + (wanderLeg++ % 2 ? 0.0f : 300.0f), wy = map->starts[1][1];
  Clamp(&wx, &wy);
  Send({AGENT_MSG_MOVE_TO, kMonsterAgent, Bits(wx), Bits(wy), 0, 0});
}

bool RealmGameServer::Session::OnPeerRecord(const uint8_t* r) {
  const uint32_t id = Word(r, 0);
  if (creation && id != kGoodbye && id != kFrameRate) return OnCreationRecord(id, r);
  switch (id) {
    case kGoodbye:
      if (!creation) Note("leave character=" + name + " map=" + std::to_string(map->id));
      ended = true;
      return true;
    case kFrameRate:
    case kHeading:
    case kBlob:
    case kTextLanguage:
    case kAudioLanguage:
      return true;
    case kReady:
      if (state == DESCRIBED) SendManifest();
      return true;
    case kManifestDone:
      if (state == DOWNLOADING) LoadMap();
      return true;
    case kLoaded:
      if (state == LOADING) Enter();
      return true;
    case kMapNotLoaded:
      // The client could not load the map: it stays out of the world.
      Note("map-failed map=" + std::to_string(map->id));
      return true;
    default:
      break;
  }
  if (state != IN_WORLD) {
    if (unserved.insert(id).second) Note("unserved message=" + std::to_string(id));
    return true;
  }
  switch (id) {
    case kMoveDirection:
      return Move("move", Float(r, 4) + Float(r, 16), Float(r, 8) + Float(r, 20));
    case kMoveToPoint:
      return Move("move", Float(r, 4), Float(r, 8));
    case kStopped:
      return Move("stop", Float(r, 4), Float(r, 8));
    case kChat:
      Chat(r);
      return true;
    case kTravelToMap:
      Travel(Word(r, 4));
      return true;
    case kSkillSelf:
    case kSkillOther:
      Skill(Word(r, 4), Word(r, 8), Word(r, 12));
      return true;
    default:
      if (unserved.insert(id).second) Note("unserved message=" + std::to_string(id));
      return true;
  }
}

RealmGameServer::RealmGameServer(RealmAccount* account, RealmRecord* record, Options options,
                                 std::function<void(const std::string&)> log)
    : m_account(account),
      m_record(record),
      m_options(std::move(options)),
      m_log(std::move(log)),
      m_listener(m_options.address, m_options.port) {
  if (!m_log) m_log = [](const std::string&) {};
  FakeGameRegister();
  m_listener.Start([this](int fd) { Serve(fd); });
}

RealmGameServer::~RealmGameServer() { m_listener.Stop(); }

NetAddress RealmGameServer::Address() const {
  NetAddress address{};
  address.family = NET_FAMILY_IPV4;
  address.port = htons(uint16_t(Port()));
  address.address = htonl(m_options.address);
  return address;
}

void RealmGameServer::Serve(int fd) {
  Session session;
  session.server = this;
  session.fd = fd;
  PeerOpening opening;
  opening.timeoutMs = 5000;
  std::vector<uint8_t> header;
  session.conn = PeerOpen(fd, FAKE_GAME_PROTOCOL, GC_GAME_HEADER_BYTES, opening, &header);
  if (!session.conn) {
    ++m_refusals;
    m_log("game server: a client's opening was short or malformed; connection closed");
    return;
  }
  MsgConnSetWriteProc(session.conn, Session::Write, &session);
  // The header: the connect word, the build, the program, three values (the
  // second the map), the account block, the character's id, two values.
  // A creation's header names no character (its id is all zero).
  static const uint8_t kNoCharacter[16] = {};
  session.creation = Word(header.data(), 12) == kGameTypeCreation &&
                     !memcmp(header.data() + 40, kNoCharacter, 16);
  if (Word(header.data(), 0) != GC_GAME_CONNECT_WORD ||
      (!session.creation && !m_account->FindById(header.data() + 40, &session.character))) {
    ++m_refusals;
    m_log("game server: a connect header naming no character of the account; connection closed");
    MsgConnDestroy(session.conn, 0, 0);
    return;
  }
  session.name = RealmField(RealmU8(session.character.name));
  session.map = &RealmMapOrOutpost(Word(header.data(), 16));
  session.Describe();
  MsgConnFlush(session.conn);
  uint8_t buffer[8192];
  while (!m_listener.Stopping() && !session.ended) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 20);
    session.Tick();
    MsgConnFlush(session.conn);
    if (ready != 1) continue;
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) {
      // The client closed without its goodbye.
      if (!session.ended && !session.creation) session.Note("leave character=" + session.name + " map=" + std::to_string(session.map->id));
      break;
    }
    const bool kept = MsgConnReceive(session.conn, buffer, uint32_t(got), session.Param()) != 0;
    MsgConnFlush(session.conn);
    if (!kept) {
      ++m_refusals;
      m_log("game server: " +
            (session.refusal.empty() ? std::string("a malformed or oversized message")
                                     : session.refusal) +
            "; connection closed");
      break;
    }
  }
  MsgConnDestroy(session.conn, 0, 0);
}
