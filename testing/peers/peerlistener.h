// The accept-and-join loop of the loopback servers (the file server, the
// local realm's authentication and game servers): a listening socket on an
// IPv4 address of the loopback network, one thread that accepts, and a
// thread of its own for every connection, joined once it has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <thread>

class PeerListener {
 public:
  // Serves one connection on its own thread; the listener closes fd after it
  // returns. A serve procedure waits in short polls and returns once
  // Stopping() is true.
  using ServeProc = std::function<void(int fd)>;
  // address: IPv4 in host order (INADDR_LOOPBACK, 127.0.0.2, ...); port 0:
  // one the system picks. Nothing is accepted until Start.
  PeerListener(uint32_t address, unsigned port);
  ~PeerListener();  // Stop
  PeerListener(const PeerListener&) = delete;
  PeerListener& operator=(const PeerListener&) = delete;

  // 0 when the address and port could not be bound.
  unsigned Port() const { return m_port; }
  // Starts the accepting thread (once). onAccept, when given, runs on it for
  // each connection before its thread starts.
  void Start(ServeProc serve, std::function<void()> onAccept = nullptr);
  // Stops accepting, waits for every connection's thread and closes the
  // socket. The owner calls it before anything its serve procedure uses goes.
  void Stop();
  bool Stopping() const { return m_stop; }
  unsigned Connections() const { return m_connections; }

 private:
  void Run();

  int m_listen = -1;
  unsigned m_port = 0;
  ServeProc m_serve;
  std::function<void()> m_onAccept;
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_connections{0};
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Worker> m_workers;  // the accepting thread's
  std::thread m_thread;
};
