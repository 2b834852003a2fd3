/*
 * Runs HTTP exchanges on curl and hands the final response to a caller's body sink as it arrives.
 * stream() loads the trusted roots once, then loops over hops, each in a fresh curl handle.
 * Redirects are followed here and not by curl, so that the https rule, the shared time budget and
 * the removal of credentials apply to each new target. curl's callbacks meet in one Hop object,
 * which gives the sink the head before the first chunk. send() is stream() with a collecting sink.
 * A sink that stops a transfer causes no failure, so the caller must ask its sink.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>

#include <mutex>

#include "core/redact.hpp"
#include "core/text.hpp"
#include "net/tls_trust.hpp"
#include "net/trusted_roots.hpp"

namespace qv::net {

namespace {

using Clock = std::chrono::steady_clock;

// Larger reads than curl's 16 KiB default keep big downloads cheap.
constexpr long kReceiveBufferBytes = 256 * 1024;

CURLcode global_init_result() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  return result;
}

struct ParsedUrl {
  std::string scheme;
  std::string host;
  std::string port;
};

// Parsed without flags, so a URL with no scheme is refused rather than guessed. Scheme and host
// come back in lower case; an unparsable URL or an empty host gives nothing.
std::optional<ParsedUrl> parse_url(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<ParsedUrl> out;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0') {
      // Fills in the scheme's usual port, so an https URL without a port and one with :443 both
      // give "443" and count as one origin in same_origin.
      curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      out = ParsedUrl{ascii_lower(scheme), ascii_lower(host), port ? port : ""};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return out;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The same receive error means "body" once the head is known and "request" before that. Rejected
// certificates have a kind of their own because is_certificate_failure looks for it in the error
// text.
TransportKind kind_of(CURLcode code, bool head_seen) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransportKind::timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return TransportKind::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR: return TransportKind::certificate;
    case CURLE_TOO_MANY_REDIRECTS: return TransportKind::redirect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: return TransportKind::request;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WRITE_ERROR:
      return head_seen ? TransportKind::body : TransportKind::request;
    default: return TransportKind::unknown;
  }
}

// One request/response exchange, without following redirects.
struct Hop {
  Hop(const ClientOptions& o, BodySink& s, CURL* e) : options(o), sink(s), easy(e) {}

  const ClientOptions& options;
  BodySink& sink;
  CURL* easy = nullptr;

  std::vector<Header> headers;  // of the response being received
  bool head_known = false;
  bool head_delivered = false;
  bool sink_stopped = false;
  ResponseHead head;
  std::string redirect_to;  // set when this response is a redirect to follow

  Clock::time_point last_activity = Clock::now();
  // No real byte count is -1, so the first progress call counts as activity even at 0 bytes and
  // starts the idle clock.
  curl_off_t last_moved = -1;
  bool idle_timed_out = false;

  void learn_head() {
    head_known = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<uint16_t>(status);
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<uint64_t>(length);
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    head.url = effective ? effective : "";
    head.headers = std::move(headers);

    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect_status(status) || !location) return;
    auto target = parse_url(location);
    // An unparsable target counts as not https. redirect_to stays empty on this path, so stream()
    // takes this response as the last one.
    if (options.https_only && (!target || target->scheme != "https")) {
      head.url = location;  // not followed: the caller judges where it pointed
      return;
    }
    redirect_to = location;
  }

  // Hands the head to the sink once; false when the sink wants no body.
  bool deliver_head() {
    if (head_delivered) return !sink_stopped;
    head_delivered = true;
    if (!sink.on_head(head)) sink_stopped = true;
    return !sink_stopped;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      hop->headers.clear();  // a new response (after 1xx) starts over
      return line.size();
    }
    // curl passes one line for each call, including the closing blank line, which has no colon and
    // is skipped. Splitting at the first colon keeps later ones in the value: "Host: a:80" gives
    // "Host" and "a:80".
    size_t colon = line.find(':');
    if (colon != std::string_view::npos)
      hop->headers.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    return line.size();
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t length = size * count;
    if (!hop->head_known) hop->learn_head();
    if (!hop->redirect_to.empty()) return length;  // a redirect's body is dropped
    // A return value other than length makes curl end with a write error; sink_stopped tells
    // run_hop that this was wanted.
    if (!hop->deliver_head()) return 0;
    if (!hop->sink.on_chunk({data, length})) {
      hop->sink_stopped = true;
      return 0;
    }
    return length;
  }

  // Ends the transfer when nothing moved for the read timeout.
  static int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* hop = static_cast<Hop*>(user);
    // curl calls this while the connection is silent too, so a cancel is noticed without data. A
    // non-zero return aborts the transfer.
    if (!hop->sink.keep_going()) {
      hop->sink_stopped = true;
      return 1;
    }
    auto now = Clock::now();
    if (down + up != hop->last_moved) {
      hop->last_moved = down + up;
      hop->last_activity = now;
      return 0;
    }
    // Measured from the last change in bytes down plus up. With a read timeout of 45,000 ms and
    // the last movement at 10 s, the first call at or after 55 s aborts.
    if (now - hop->last_activity < hop->options.read_timeout) return 0;
    hop->idle_timed_out = true;
    return 1;
  }
};

struct HopResult {
  std::optional<TransportFailure> failure;
  ResponseHead head;
  std::string redirect_to;
};

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList build_header_list(const Request& request) {
  HeaderList list(nullptr, curl_slist_free_all);
  auto append = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
      // curl_slist_append returns the head of the list, which from the second entry on is the
      // pointer already held; without release(), reset() would free the list it is about to keep.
      // A failed append returns null and leaves the list as it was.
      list.release();
      list.reset(grown);
    }
  };
  for (const auto& h : request.headers) append(h.name + ": " + h.value);
  append("Expect:");  // no 100-continue round trip for bodies
  return list;
}

void set_method(CURL* easy, const Request& request) {
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // POST sets its fields even when the body is empty, so that curl sends a length of 0 instead
    // of asking a read callback for data. For other methods these options supply the body while
    // CUSTOMREQUEST keeps the method word, such as PUT.
    if (request.method == "POST" || !request.body.empty()) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      // curl keeps this pointer without copying the bytes, so the request must live until the
      // transfer ends. The explicit size lets the body contain zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
  }
}

// Trust only the given roots, checked against the host name.
void set_trust(CURL* easy, const std::string& roots, TrustStore* store) {
  apply_trust(easy, roots, store);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
}

// Proxy and exceptions are always set, even to "", so that curl never falls
// back to reading the process environment itself.
void set_proxy(CURL* easy, const ProxySettings& proxies, const std::string& scheme) {
  std::string proxy = proxies.for_scheme(scheme);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

HopResult run_hop(const ClientOptions& options, const ProxySettings& proxies,
                  const std::string& roots, TrustStore* store, const Request& request,
                  const std::string& scheme, std::optional<Millis> time_left, BodySink& sink) {
  HopResult result;
  CURL* easy = curl_easy_init();
  if (!easy) {
    result.failure = TransportFailure{TransportKind::request, "cannot create a transfer"};
    return result;
  }
  // hop, error_text and header_list are lent to curl by pointer, so they must outlive the
  // transfer; the handle is cleaned up before they go out of scope.
  Hop hop(options, sink, easy);
  char error_text[CURL_ERROR_SIZE] = {0};
  HeaderList header_list = build_header_list(request);

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Off so that stream() sees each redirect and builds the next request itself through follow().
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (time_left) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_left->count()));
  set_trust(easy, roots, store);
  set_proxy(easy, proxies, scheme);
  set_method(easy, request);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Hop::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Hop::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
  // Without this curl does not call on_progress, and both the idle timeout and cancelling during
  // silence would stop working.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop);

  CURLcode code = curl_easy_perform(easy);
  // A response without a body does not reach on_body, so its head is learned and delivered here.
  // Learning comes first because it decides whether this is a redirect, which the sink must not
  // see.
  if (code == CURLE_OK && !hop.head_known) hop.learn_head();
  if (code == CURLE_OK && hop.redirect_to.empty()) hop.deliver_head();

  // Asked first because an abort from on_progress also gives curl an error code, whose text would
  // not name the idle timeout.
  if (hop.idle_timed_out) {
    result.failure = TransportFailure{
        TransportKind::timeout,
        "no data received for " + std::to_string(options.read_timeout.count()) + " ms"};
  } else if (code != CURLE_OK && !hop.sink_stopped) {
    std::string cause = error_text[0] ? error_text : curl_easy_strerror(code);
    result.failure = TransportFailure{kind_of(code, hop.head_known), redact(trim(cause))};
  }
  result.head = std::move(hop.head);
  result.redirect_to = std::move(hop.redirect_to);
  curl_easy_cleanup(easy);
  return result;
}

bool same_origin(const std::string& a, const std::string& b) {
  auto pa = parse_url(a);
  auto pb = parse_url(b);
  return pa && pb && pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

bool is_credential_header(const std::string& name) {
  std::string n = ascii_lower(name);
  // x-api-key carries the key itself for Anthropic-style gateways.
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "x-api-key";
}

// The request for the next hop: 303 (and 301/302 after a POST) turn into a GET
// without body; credentials are not carried to another origin.
Request follow(const Request& previous, uint16_t status, const std::string& location) {
  Request next = previous;
  next.url = location;
  // A 303 after PUT becomes a GET, while a 302 after PUT keeps its method and body. 307 and 308
  // keep both for every method, and HEAD stays HEAD.
  bool to_get = (status == 303 && previous.method != "HEAD") ||
                ((status == 301 || status == 302) && previous.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const Header& h) {
      std::string n = ascii_lower(h.name);
      return n == "content-type" || n == "content-length";
    });
  }
  // Compared with the previous hop, not the first: credentials dropped on the way from A to B are
  // not restored when B leads back to A.
  if (!same_origin(previous.url, location))
    std::erase_if(next.headers, [](const Header& h) { return is_credential_header(h.name); });
  return next;
}

class CollectingSink : public BodySink {
 public:
  explicit CollectingSink(std::optional<size_t> limit) : limit_(limit) {}
  bool on_head(const ResponseHead&) override { return true; }
  bool on_chunk(std::string_view chunk) override {
    // body stays within the limit, so the subtraction cannot wrap. With a limit of 10, 8 bytes
    // held and a chunk of 5, 2 are added, truncated is set and the transfer stops. A body of
    // exactly 10 is not marked as truncated.
    if (limit_ && body.size() + chunk.size() > *limit_) {
      body.append(chunk.substr(0, *limit_ - body.size()));
      truncated = true;
      return false;
    }
    body.append(chunk);
    return true;
  }
  std::string body;
  bool truncated = false;

 private:
  std::optional<size_t> limit_;
};

}  // namespace

ClientOptions general_client_options() { return ClientOptions{}; }

ClientOptions gateway_client_options() {
  ClientOptions o;
  o.read_timeout = Millis(45'000);
  o.total_timeout = Millis(45'000);
  return o;
}

ClientOptions download_client_options() {
  ClientOptions o;
  // A large file may take as long as it needs while bytes keep moving; read_timeout still ends a
  // transfer that stalls.
  o.total_timeout.reset();
  o.https_only = true;
  return o;
}

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  std::string wanted = ascii_lower(name);
  for (const auto& h : headers)
    if (ascii_lower(h.name) == wanted) return h.value;
  return std::nullopt;
}

namespace {

}  // namespace

HttpClient::HttpClient(ClientOptions options, ProxySettings proxies, std::string roots_pem)
    : options_(options), proxies_(std::move(proxies)) {
  // roots_env_ stays unset here, so trust() uses this text as it is. The other constructor only
  // stores the environment, which puts off reading the roots until the first stream().
  trust_.pem = std::move(roots_pem);
}

HttpClient::HttpClient(ClientOptions options, ProxySettings proxies, Env env)
    : options_(options), proxies_(std::move(proxies)), roots_env_(std::move(env)) {}

std::string_view transport_kind_name(TransportKind kind) {
  switch (kind) {
    case TransportKind::timeout: return "timeout";
    case TransportKind::connect: return "connect";
    case TransportKind::certificate: return "certificate";
    case TransportKind::redirect: return "redirect";
    case TransportKind::status: return "status";
    case TransportKind::body: return "body";
    case TransportKind::request: return "request";
    case TransportKind::unknown: return "unknown";
  }
  return "unknown";
}

std::string TransportFailure::text() const {
  // is_certificate_failure reads the kind back from the start of this text, so the kind names and
  // their place at the front must stay in step with it.
  std::string kind_text(transport_kind_name(kind));
  return cause.empty() ? kind_text : kind_text + ": " + cause;
}

AppError TransportFailure::to_error() const { return AppError::network(text()); }

bool is_certificate_failure(const AppError& error) {
  return error.kind == ErrorKind::network && error.text.starts_with("certificate");
}

std::optional<std::string> url_scheme(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return parsed->scheme;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(const ClientOptions& options,
                                                       const Env& env) {
  return std::make_shared<HttpClient>(options, ProxySettings::from_env(env), env);
}

Result<const HttpClient::Trust*> HttpClient::trust() const {
  if (CURLcode code = global_init_result(); code != CURLE_OK)
    return AppError::network(std::string("cannot start the HTTP library: ") + curl_easy_strerror(code));
  // Threads that arrive together wait for one load. Its outcome is kept, an error included, so a
  // failed load is not tried again by this client. The returned pointer leads into the client and
  // is valid only while the client lives.
  std::call_once(trust_once_, [this] {
    if (roots_env_) {
      auto pem = trusted_roots_pem(*roots_env_);
      if (!pem) {
        trust_error_ = pem.error();
        return;
      }
      trust_.pem = std::move(*pem);
    }
    trust_.store = parse_trust_store(trust_.pem);
  });
  if (trust_error_) return *trust_error_;
  return &trust_;
}

Result<ResponseHead> HttpClient::stream(const Request& request, BodySink& sink,
                                        TransportFailure* failure) const {
  auto fail = [&](TransportFailure f) -> AppError {
    if (failure) *failure = f;
    return f.to_error();
  };
  auto trust = this->trust();
  if (!trust) return fail({TransportKind::request, trust.error().text});
  std::optional<Millis> budget = request.timeout ? request.timeout : options_.total_timeout;
  const auto started = Clock::now();
  Request hop = request;
  for (int redirects = 0;; ++redirects) {
    auto target = parse_url(hop.url);
    if (!target) return fail({TransportKind::request, "not an absolute http(s) URL: " + redact(hop.url)});
    if (options_.https_only && target->scheme != "https")
      return fail({TransportKind::request, "refusing to send a request to a non-https URL"});
    std::optional<Millis> time_left;
    if (budget) {
      // The budget covers all hops together: with 45,000 ms and 30,000 already spent, the next hop
      // gets 15,000. Nothing left ends the request here, since curl would take a timeout of 0 as
      // no limit.
      time_left = *budget - std::chrono::duration_cast<Millis>(Clock::now() - started);
      if (time_left->count() <= 0)
        return fail({TransportKind::timeout, "timed out after " + std::to_string(budget->count()) + " ms"});
    }
    HopResult result =
        run_hop(options_, proxies_, (*trust)->pem, (*trust)->store.get(), hop, target->scheme, time_left, sink);
    if (result.failure) return fail(*result.failure);
    if (result.redirect_to.empty()) return result.head;
    // With max_redirects at 2, two redirects are followed and a third one fails, after three
    // requests were sent.
    if (redirects >= options_.max_redirects) return fail({TransportKind::redirect, "too many redirects"});
    hop = follow(hop, result.head.status, result.redirect_to);
  }
}

Result<Response> HttpClient::send(const Request& request, TransportFailure* failure) const {
  CollectingSink sink(request.body_limit);
  // Reaching the body limit stops the sink, which is no failure, so a cut body comes back as a
  // normal response with truncated set. HTTP error statuses are returned as responses too.
  QV_TRY(head, stream(request, sink, failure));
  Response response;
  static_cast<ResponseHead&>(response) = std::move(*head);
  response.body = std::move(sink.body);
  response.truncated = sink.truncated;
  return response;
}

}  // namespace qv::net
