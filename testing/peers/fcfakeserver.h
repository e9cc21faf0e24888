// A small file server on 127.0.0.1 that serves the files it is given, speaking
// the file-server protocol from bytes built here by hand, each connection on a
// thread of its own; the tests' script of misbehaviours that each happen once.
// A malformed or oversized client message (a length below 4, an unknown type,
// a body of the wrong size, more than 16 pairs in one request, more than 4096
// requests waiting) ends that connection with one line to the log procedure.
// The tests and the local realm (testing/realm) serve with it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/peers/peerlistener.h"

// What the file client computes over a file before it stores it.
uint32_t FakeFileCrc(uint32_t fileId, const std::vector<uint8_t>& data);

class FakeFileServer {
 public:
  enum Misbehave : unsigned {
    NONE = 0,
    SEQ_PLUS_2,       // the next message's sequence byte is two ahead
    SIZE_ZERO,        // the next file header announces 0 bytes
    SIZE_HUGE,        // the next file header announces 66060289 bytes
    PROGRAM_ID_ZERO,  // the next information message names program file 0
    UNREQUESTED,      // a file nobody asked for comes before the next one
    TWICE,            // the next file comes twice
    BAD_DELTA,        // the next delta comes damaged
    BAD_FILE,         // the next file comes damaged (whole or delta)
    SILENCE,          // after the next request nothing more is sent
    CLOSE_MID_FILE,   // the connection closes halfway through the next file
    STALL_MID_FILE,   // halfway through the next file, nothing more is sent
    BAD_OPENING,      // (checked, not scripted) the opening bytes were wrong
  };

  static constexpr uint32_t UNREQUESTED_ID = 0x7FFFFF00;  // a file in no list

  // port 0: one the system picks. Port() is 0 when the port could not be bound.
  explicit FakeFileServer(unsigned port = 0);
  ~FakeFileServer();
  unsigned Port() const { return m_listener.Port(); }
  // Where lines about refused client messages and requests for files it does
  // not have go (null: nowhere). Set before the first client connects.
  void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

  // The folder: files by file id (an older version is just another file id).
  void SetFile(uint32_t fileId, std::vector<uint8_t> data);
  void SetInfo(uint32_t programFileId, uint32_t depListFileId, uint32_t third = 0x77);
  // Queues misbehaviours; each is used once, in order.
  void Script(Misbehave what);

  // What it saw.
  std::vector<std::pair<uint32_t, uint32_t>> Requests();  // {file id, delta base}
  std::vector<uint32_t> ChunkSizes();                     // message 16 values
  unsigned Connections() const { return m_listener.Connections(); }
  unsigned KeepAlives() const { return m_keepAlives; }
  unsigned Cancels() const { return m_cancels; }
  unsigned BadOpenings() const { return m_badOpenings; }
  unsigned FilesSent() const { return m_filesSent; }
  unsigned Drops() const { return m_drops; }          // connections the client ended early
  unsigned Refusals() const { return m_refusals; }    // connections ended for bad input
  unsigned MaxBatch() const { return m_maxBatch; }    // pairs in one request message
  unsigned MaxQueued() const { return m_maxQueued; }  // requests asked for, not yet sent
  bool Silent() const { return m_silent; }
  bool Stalled() const { return m_stalled; }
  // Pauses sending file data (the connection stays open) until resumed.
  void HoldFiles(bool hold);

 private:
  struct Queued {
    uint32_t fileId;
    uint32_t deltaBase;
  };
  // One client connection's state (its thread's alone).
  struct Conn {
    int fd = -1;
    std::vector<uint8_t> in;
    std::vector<Queued> queue;
    uint8_t lastSeq = 0xF1;
    uint32_t chunk = 16384;
    uint32_t unacked = 0;
    uint32_t lastFile = 0;
    bool closed = false;
    bool cancelAnswer = false;
    bool sending = false;
    bool refused = false;
  };
  void Serve(Conn& c);
  bool SendMsg(Conn& c, uint8_t type, const std::vector<uint8_t>& body, uint8_t seq);
  bool SendFile(Conn& c, const Queued& q);
  Misbehave Take(Misbehave what);
  bool ReadMessages(Conn& c, bool wait);
  bool Refuse(Conn& c, const std::string& what);

  std::atomic<bool> m_stop{false};
  std::function<void(const std::string&)> m_log;
  std::mutex m_lock;
  std::map<uint32_t, std::vector<uint8_t>> m_files;
  uint32_t m_programFileId = 0, m_depFileId = 0, m_third = 0;
  std::vector<Misbehave> m_script;
  std::vector<std::pair<uint32_t, uint32_t>> m_requests;
  std::vector<uint32_t> m_chunkSizes;
  std::atomic<unsigned> m_keepAlives{0}, m_cancels{0}, m_badOpenings{0},
      m_filesSent{0}, m_drops{0}, m_refusals{0};
  std::atomic<bool> m_hold{false};
  std::atomic<unsigned> m_maxBatch{0}, m_maxQueued{0};
  // The last connection's.
  std::atomic<bool> m_silent{false};
  std::atomic<bool> m_stalled{false};
  // Last: its connections' threads end before the members they use go.
  PeerListener m_listener;
};

// A listener on 127.0.0.1 that accepts every connection and never sends a byte:
// what it receives is read and dropped, and each connection stays open until
// the client ends it (or the server goes).
class SilentFileServer {
 public:
  SilentFileServer();
  ~SilentFileServer();
  unsigned Port() const { return m_port; }
  unsigned Accepted() const { return m_accepted; }
  unsigned Closed() const { return m_closed; }  // connections the client ended

 private:
  void Run();
  int m_listen = -1;
  unsigned m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_accepted{0}, m_closed{0};
};
