#pragma once
// The few socket calls the bridge makes itself (httplib makes the rest), on
// each platform: BSD sockets and /proc on Linux, Winsock and the IP helper's
// TCP table on Windows.
#include <httplib.h>

#include <string>

namespace qv::shell {

using Socket = ::socket_t;

// Waits up to `timeout_ms` for the socket to become readable (or writable).
bool wait_readable(Socket sock, int timeout_ms);
bool wait_writable(Socket sock, int timeout_ms);
// One receive or send, retried when interrupted; what recv/send return.
long receive_some(Socket sock, char* buffer, size_t size);
long send_some(Socket sock, const char* data, size_t size);
// The IPv4 address and port of either end.
void address_of(Socket sock, bool peer, std::string& ip, int& port);
// Whether the other end closed: an event stream's page sends nothing after
// its request, so anything readable is the end of the connection.
bool peer_gone(Socket sock);
// Who is on the other end of a loopback connection: the user owning the
// peer's socket. Every local client comes from 127.0.0.0/8, so the address
// alone would not tell users apart (and any of 127.x.y.z can be used).
std::string client_of(Socket sock);
// Whether what listens on 127.0.0.1:port belongs to this program's user, from
// the same tables. A port named in a note of an earlier run may since have been
// taken by another local user's program, which must not be sent our token.
bool listener_is_ours(int port);
// Ends both directions; close_socket also frees it.
void shutdown_socket(Socket sock);
void close_socket(Socket sock);
// The listening socket may be bound again at once after a restart, but never
// shared with a second program on the same port.
void set_listen_options(Socket sock);

}  // namespace qv::shell
