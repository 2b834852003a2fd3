/*
 * Waits on sockets, moves bytes through them and tells which user holds the other end of a
 * loopback connection or a loopback port. Both user lookups write an address the way /proc/net/tcp
 * does and compare it as text with rows read afresh for that call, so no state is kept between
 * calls.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/files.hpp"
#include "shell/socket_io.hpp"

namespace qv::shell {

namespace {

// A timeout of 0 only looks, a negative one waits without limit. True also covers an error or
// hang-up, which poll reports unasked, so the next call may still fail.
bool wait_for(Socket sock, short events, int timeout_ms) {
  pollfd fd{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&fd, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// "0100007F:1F90": how the kernel lists an IPv4 socket address in /proc/net/tcp.
std::string proc_net_address(const sockaddr_in& address) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X:%04X", address.sin_addr.s_addr, ntohs(address.sin_port));
  return text;
}

// One socket of the kernel's IPv4 TCP table: its two ends, its state and its owner.
struct TcpRow {
  std::string local, remote, state, uid;
};

std::vector<TcpRow> tcp_table() {
  std::vector<TcpRow> rows;
  // An unreadable table counts as empty: client_of then falls back to the address and
  // listener_is_ours says false.
  std::istringstream table(read_text_file("/proc/net/tcp").value_or(""));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, queues, timer, retransmits;
    TcpRow row;
    fields >> slot >> row.local >> row.remote >> row.state >> queues >> timer >> retransmits >> row.uid;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

bool wait_readable(Socket sock, int timeout_ms) { return wait_for(sock, POLLIN, timeout_ms); }
bool wait_writable(Socket sock, int timeout_ms) { return wait_for(sock, POLLOUT, timeout_ms); }

long receive_some(Socket sock, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::recv(sock, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

long send_some(Socket sock, const char* data, size_t size) {
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL a send to a closed connection would raise SIGPIPE, which by default
    // ends the process.
    n = ::send(sock, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void address_of(Socket sock, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
  if (rc != 0 || address.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(address.sin_port);
}

bool peer_gone(Socket sock) {
  pollfd fd{sock, POLLIN | POLLRDHUP, 0};
  if (::poll(&fd, 1, 0) <= 0) return false;
  if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char byte;
  // Peeking leaves the byte for a later read; 0 means end of stream, while waiting data does not
  // count as gone.
  return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::string client_of(Socket sock) {
  sockaddr_in peer{}, own{};
  socklen_t peer_size = sizeof peer, own_size = sizeof own;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 || peer.sin_family != AF_INET)
    return "unknown";
  const std::string peer_text = proc_net_address(peer), own_text = proc_net_address(own);
  // The row wanted is the peer's own, where local and remote are swapped from our view: a client
  // on port 50000 talking to our 8080 has local 0100007F:C350 and remote 0100007F:1F90.
  for (const TcpRow& row : tcp_table())
    if (row.local == peer_text && row.remote == own_text) return "uid " + row.uid;
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  return std::string("address ") + ip;
}

bool listener_is_ours(int port) {
  if (port < 1 || port > 65535) return false;
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  loopback.sin_port = htons(static_cast<uint16_t>(port));
  const std::string wanted = proc_net_address(loopback);
  constexpr const char* kListening = "0A";
  for (const TcpRow& row : tcp_table())
    if (row.local == wanted && row.state == kListening) return row.uid == std::to_string(::getuid());
  return false;
}

void shutdown_socket(Socket sock) { ::shutdown(sock, SHUT_RDWR); }
void close_socket(Socket sock) { ::close(sock); }

// Never SO_REUSEPORT: a second program on the same port must fail to start,
// not quietly take half of the connections.
void set_listen_options(Socket sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace qv::shell
