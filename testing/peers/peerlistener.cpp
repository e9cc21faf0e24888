// The loopback servers' accept-and-join loop.
#include "testing/peers/peerlistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

PeerListener::PeerListener(uint32_t address, unsigned port) {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(uint16_t(port));
  const int on = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  socklen_t len = sizeof(a);
  // getsockname gives the port really bound, needed when 0 was asked for. m_port stays 0 unless
  // all three calls succeed.
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(m_listen, 16) == 0 &&
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    m_port = ntohs(a.sin_port);
}

PeerListener::~PeerListener() {
  Stop();
  if (m_listen >= 0) close(m_listen);
}

void PeerListener::Start(ServeProc serve, std::function<void()> onAccept) {
  // The stop flag is never cleared, so a stopped listener cannot be started again.
  if (m_thread.joinable() || m_stop) return;
  m_serve = std::move(serve);
  m_onAccept = std::move(onAccept);
  m_thread = std::thread([this] { Run(); });
}

void PeerListener::Stop() {
  m_stop = true;
  // The accepting thread is joined first: after that nothing else changes m_workers, and the list
  // can be walked without a lock.
  if (m_thread.joinable()) m_thread.join();
  for (Worker& w : m_workers) w.thread.join();
  m_workers.clear();
}

void PeerListener::Run() {
  while (!m_stop) {
    // Finished connections' threads are joined as the next ones come.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (it->done) {
        it->thread.join();
        it = m_workers.erase(it);
      } else {
        ++it;
      }
    }
    pollfd p{m_listen, POLLIN, 0};
    // The 20 ms wait bounds how late a stop is noticed; without a port the sleep keeps the loop
    // from spinning.
    if (!m_port || poll(&p, 1, 20) <= 0) {
      if (!m_port) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    if (m_onAccept) m_onAccept();
    // The thread holds a reference to its Worker, which std::list keeps in place while others come
    // and go. done is set last, so the join above has little left to wait for.
    Worker& w = m_workers.emplace_back();
    w.thread = std::thread([this, fd, &w] {
      m_serve(fd);
      close(fd);
      w.done = true;
    });
  }
}
