/*
 * Does the socket waits and transfers through Winsock and names the user behind a loopback
 * connection or listener. Both lookups go from an address and port to a process through the IP
 * helper's TCP table, then from that process to its user's identifier through its access token.
 * winsock2.h has to come before windows.h, which can otherwise pull in the older winsock.h with
 * clashing declarations.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "shell/socket_io.hpp"

namespace qv::shell {

namespace {

bool wait_for(Socket sock, short events, int timeout_ms) {
  WSAPOLLFD fd{sock, events, 0};
  return WSAPoll(&fd, 1, timeout_ms) > 0;
}

std::string narrow(const wchar_t* text) {
  // With a length of -1 the size includes the closing null: "S-1-5" gives 6, the string gets 5
  // characters, and the second call's null lands on the string's own terminator. Failure (0) and
  // empty text (1) both return "".
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return "";
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The security identifier of the user a process runs as ("S-1-5-21-…").
std::string process_user(DWORD pid) {
  // The limited query right is enough to open the token and is granted for more processes than the
  // full one. A failed step leaves the result empty.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return "";
  std::string sid_text;
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    LPWSTR sid = nullptr;
    // The SID that User.Sid points to lies inside the buffer, so the buffer must outlive the
    // conversion.
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      sid_text = narrow(sid);
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return sid_text;
}

// The process that owns the connection's other end, from the system's TCP table.
std::optional<DWORD> peer_process(const sockaddr_in& peer, const sockaddr_in& own) {
  ULONG size = 0;
  // Asks for the size only. If the table outgrows it before the second call, that call fails and
  // client_of falls back to the address.
  GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  std::vector<unsigned char> buffer(size);
  if (size == 0 ||
      GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) != NO_ERROR)
    return std::nullopt;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // The peer's row has the two ends swapped from our view. Ports sit in network order in the low
    // 16 bits of the DWORD, so the cast value compares directly with sin_port: 8080 is 0x901F on
    // both sides.
    if (row.dwLocalAddr == peer.sin_addr.s_addr && static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
        row.dwRemoteAddr == own.sin_addr.s_addr && static_cast<u_short>(row.dwRemotePort) == own.sin_port)
      return row.dwOwningPid;
  }
  return std::nullopt;
}

}  // namespace

bool wait_readable(Socket sock, int timeout_ms) { return wait_for(sock, POLLRDNORM, timeout_ms); }
bool wait_writable(Socket sock, int timeout_ms) { return wait_for(sock, POLLWRNORM, timeout_ms); }

long receive_some(Socket sock, char* buffer, size_t size) {
  // Winsock takes an int length, so one call is capped at 1 GiB and a larger buffer is only partly
  // filled.
  return ::recv(sock, buffer, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

long send_some(Socket sock, const char* data, size_t size) {
  return ::send(sock, data, static_cast<int>(std::min<size_t>(size, 1 << 30)), 0);
}

void address_of(Socket sock, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  int size = sizeof address;
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &size)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
  // On failure or a socket that is not IPv4, both outputs keep the caller's values.
  if (rc != 0 || address.sin_family != AF_INET) return;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(address.sin_port);
}

bool peer_gone(Socket sock) {
  WSAPOLLFD fd{sock, POLLRDNORM, 0};
  if (WSAPoll(&fd, 1, 0) <= 0) return false;
  if (fd.revents & (POLLHUP | POLLERR)) return true;
  char byte;
  return ::recv(sock, &byte, 1, MSG_PEEK) == 0;
}

std::string client_of(Socket sock) {
  sockaddr_in peer{}, own{};
  int peer_size = sizeof peer, own_size = sizeof own;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 || peer.sin_family != AF_INET)
    return "unknown";
  if (auto pid = peer_process(peer, own)) {
    std::string user = process_user(*pid);
    if (!user.empty()) return "user " + user;
  }
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  return std::string("address ") + ip;
}

bool listener_is_ours(int port) {
  if (port < 1 || port > 65535) return false;
  ULONG size = 0;
  GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  std::vector<unsigned char> buffer(size);
  if (size == 0 ||
      GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != NO_ERROR)
    return false;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (row.dwLocalAddr != htonl(INADDR_LOOPBACK) || static_cast<u_short>(row.dwLocalPort) != htons(static_cast<u_short>(port)))
      continue;
    const std::string owner = process_user(row.dwOwningPid);
    // Two failed lookups would both give "" and compare equal, hence the check for an empty owner.
    // The first matching row decides.
    return !owner.empty() && owner == process_user(GetCurrentProcessId());
  }
  return false;
}

void shutdown_socket(Socket sock) { ::shutdown(sock, SD_BOTH); }
void close_socket(Socket sock) { ::closesocket(sock); }

// Exclusive: no other program, even one of another user, can bind the same
// port and take the page's connections (Windows' SO_REUSEADDR would allow that).
void set_listen_options(Socket sock) {
  // Has to be set before bind to take effect.
  BOOL yes = TRUE;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace qv::shell
