#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.hpp"
#include "core/result.hpp"
#include "net/proxy.hpp"


namespace qv::net {

struct TrustStore;

inline constexpr const char* kUserAgent = "quillmarsh-vidodivazu/0.1.0";

using Millis = std::chrono::milliseconds;

struct ClientOptions {
  Millis connect_timeout{10'000};
  Millis read_timeout{30'000};                  // longest silence between two reads
  std::optional<Millis> total_timeout{60'000};  // whole request, redirects included; none when unset
  // Refuses to send any request whose URL is not https. A redirect to another
  // scheme is not followed: the redirect response is handed back with `url`
  // set to the refused location, so the caller sees where it would have gone.
  bool https_only = false;
  int max_redirects = 10;
};

ClientOptions general_client_options();   // 10 s connect, 30 s read, 60 s total
ClientOptions gateway_client_options();   // 10 s connect, 45 s read, 45 s total
ClientOptions download_client_options();  // 10 s connect, 30 s read, no total, https only

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";  // GET, HEAD, POST, PUT, DELETE, …
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::optional<Millis> timeout;      // replaces the client's whole-request timeout
  std::optional<size_t> body_limit;   // send(): keep at most this many bytes of the body
};

struct ResponseHead {
  uint16_t status = 0;
  std::string url;  // the final URL, after redirects
  std::optional<uint64_t> content_length;
  std::vector<Header> headers;  // of the final response

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response : ResponseHead {
  std::string body;
  bool truncated = false;  // the body was longer than the request's body_limit
};

// Why a request got no (complete) response: the first kind that applies.
// `certificate`: the connection was made but the server's certificate is not trusted
// (a company proxy that re-signs HTTPS, a self-signed server).
enum class TransportKind { timeout, connect, certificate, redirect, status, body, request, unknown };
std::string_view transport_kind_name(TransportKind kind);

struct TransportFailure {
  TransportKind kind = TransportKind::unknown;
  std::string cause;  // the innermost error text, already redacted

  // "kind: cause", or the kind alone when there is no cause.
  std::string text() const;
  AppError to_error() const;  // a `network` error with text()
};

// Whether a `network` error from this client is a certificate the machine does not trust.
bool is_certificate_failure(const AppError& error);

// Receives a streamed response.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Called once with the final response's head; false ends the transfer unread.
  virtual bool on_head(const ResponseHead& head) = 0;
  // Called for each chunk of the body, in order; false ends the transfer.
  virtual bool on_chunk(std::string_view chunk) = 0;
  // Asked about once a second and as data arrives, also while the server is
  // silent; false ends the transfer (a cancel that must not wait for data).
  virtual bool keep_going() { return true; }
};

// An HTTP client over libcurl. Built once and shared: every call makes its own
// transfer, so a client is safe for concurrent use. Proxies come from the Env
// given at creation; servers are verified against trusted_roots_pem() only.
class HttpClient {
 public:
  static Result<std::shared_ptr<HttpClient>> create(const ClientOptions& options, const Env& env);

  // Sends a request and reads the whole body (or up to body_limit). Any status
  // is a response; a transport failure is a `network` error, also written to
  // *failure when given, with its kind.
  Result<Response> send(const Request& request, TransportFailure* failure = nullptr) const;

  // Sends a request and hands the body to the sink chunk by chunk. A transfer the
  // sink ended still returns the head.
  Result<ResponseHead> stream(const Request& request, BodySink& sink,
                              TransportFailure* failure = nullptr) const;

  const ClientOptions& options() const { return options_; }

  // Trusts exactly these roots (PEM).
  HttpClient(ClientOptions options, ProxySettings proxies, std::string roots_pem);
  // Trusts the built-in roots and the extra ones `env` names, read on the first
  // request: a run that never uses the network never reads or parses a certificate.
  HttpClient(ClientOptions options, ProxySettings proxies, Env env);

 private:
  struct Trust {
    std::string pem;                       // for an https proxy, which curl sets up itself
    std::shared_ptr<TrustStore> store;  // the same roots, parsed once for every connection
  };
  Result<const Trust*> trust() const;

  ClientOptions options_;
  ProxySettings proxies_;
  std::optional<Env> roots_env_;  // set: the roots are read from it on first use
  mutable std::once_flag trust_once_;
  mutable Trust trust_;
  mutable std::optional<AppError> trust_error_;
};

// Lower-case scheme of an absolute URL as the transport parses it, or nullopt
// when the text is not an absolute URL with a host.
std::optional<std::string> url_scheme(const std::string& url);

}  // namespace qv::net
