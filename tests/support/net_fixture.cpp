/*
 * Sets up the network side of the tests: a certificate authority made in memory, httplib servers
 * that use its certificates, and a proxy that relays to local ports. test_ca() builds the
 * authority on first use, and LocalServer takes its key and default certificate from there. A
 * started LocalServer runs its listening loop on its own thread until destruction. TinyProxy
 * accepts on one thread and serves each client on another, where serve() reads the request head,
 * connects to the target and leaves the rest to pump(). Those threads share the socket and worker
 * lists under mutex_.
 */
#include "support/net_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace qv::test {

namespace {

void add_extension(X509* cert, X509V3_CTX& ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) throw std::runtime_error("cannot make certificate extension");
  // X509_add_ext stores a copy, appended for -1, so the original is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by the issuer (self-signed when none).
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                       bool is_ca, const char* alt_names = "IP:127.0.0.1,DNS:localhost") {
  // Counts up without a lock; certificates are made only inside the one-time initialisation in
  // test_ca().
  static long serial = 1;
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // "hash" is worked out from the subject's public key and "keyid" is copied from the issuer's key
  // identifier, so the key must be set by now and the authority needs its identifier before it
  // issues anything.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  if (is_ca) {
    add_extension(cert, ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert, ctx, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, ctx, NID_basic_constraints, "CA:FALSE");
    add_extension(cert, ctx, NID_subject_alt_name, alt_names);
    add_extension(cert, ctx, NID_ext_key_usage, "serverAuth");
    add_extension(cert, ctx, NID_authority_key_identifier, "keyid");
  }
  // Signed last, because the signature covers the names, dates and extensions set above.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

std::string to_pem(X509* cert) {
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(out, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(out, &data);
  // data points into the BIO's own buffer, so the text is copied before BIO_free.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(out);
  return pem;
}

TestCa make_test_ca() {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  X509* ca = make_certificate(ca_key, "Quillmarsh Test CA", nullptr, nullptr, true);
  TestCa out;
  out.ca_pem = to_pem(ca);
  out.server_key = EVP_EC_gen("P-256");
  out.server_cert = make_certificate(out.server_key, "127.0.0.1", ca, ca_key, false);
  out.wrong_name_cert =
      make_certificate(out.server_key, "wrong-name.invalid", ca, ca_key, false, "DNS:wrong-name.invalid");
  X509_free(ca);
  EVP_PKEY_free(ca_key);
  return out;
}

int connect_local(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Copies bytes both ways until either side closes.
void pump(int a, int b) {
  char buffer[64 * 1024];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  // Ten seconds without traffic in either direction also ends the copying.
  while (::poll(fds, 2, 10'000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !write_all(fds[1 - i].fd, {buffer, static_cast<size_t>(n)})) {
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        return;
      }
    }
  }
}

}  // namespace

const TestCa& test_ca() {
  static const TestCa ca = make_test_ca();
  return ca;
}

LocalServer::LocalServer(Scheme scheme, X509* certificate) : scheme_(scheme) {
  if (scheme == Scheme::https)
    server_ = std::make_unique<httplib::SSLServer>(certificate ? certificate : test_ca().server_cert,
                                                   test_ca().server_key);
  else
    server_ = std::make_unique<httplib::Server>();
  // Runs before route matching, so requests that match no route are counted too; Unhandled lets
  // routing go on.
  server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
    ++hits_;
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void LocalServer::start() {
  // Binding on the caller's thread makes port_ and base() valid as soon as start() returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the loop runs.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

std::string LocalServer::base() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

TinyProxy::TinyProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  // The port in addr is still 0, so the kernel picks a free one and getsockname reads it back.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("proxy cannot listen");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TinyProxy::~TinyProxy() {
  // Set before the shutdown, so that the accept call it wakes finds the loop condition false.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended, no new worker or client socket can be added by it.
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Wakes workers blocked in recv or poll.
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined without the lock, because a worker may still need mutex_ to register its upstream
  // socket.
  for (auto& w : workers) w.join();
  // Closed only after the workers are gone, so no worker can use a descriptor number that has been
  // handed out again.
  for (int fd : sockets_) ::close(fd);
}

void TinyProxy::accept_loop() {
  while (!stopping_) {
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void TinyProxy::serve(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  size_t line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  std::string method = line.substr(0, line.find(' '));
  std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
  std::string version = line.substr(line.rfind(' ') + 1);

  const std::string local_host = "127.0.0.1:";
  std::string authority = method == "CONNECT" ? target : target.substr(target.find("//") + 2);
  if (authority.rfind(local_host, 0) != 0) {
    write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  int port = std::stoi(authority.substr(local_host.size()));
  int upstream = connect_local(port);
  if (upstream < 0) {
    write_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Registered so that the destructor can shut it down and close it; serve() closes nothing
    // itself.
    sockets_.push_back(upstream);
  }
  if (method == "CONNECT") {
    ++tunnels_;
    write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  } else {
    ++forwards_;
    size_t path_start = authority.find('/');
    std::string path = path_start == std::string::npos ? "/" : authority.substr(path_start);
    // The origin server gets "GET /a HTTP/1.1" in place of the absolute form. The rest of head
    // goes along unchanged, including body bytes that arrived with the headers.
    write_all(upstream, method + " " + path + " " + version + head.substr(line_end));
  }
  pump(client, upstream);
}

}  // namespace qv::test
