/*
 * Fetches one https file into the cache: it checks the request, streams the body into a uniquely
 * named partial file while hashing it, compares digests and renames the file into place. The HTTP
 * client drives the transfer and calls back into a body sink, which judges the head, writes chunks
 * and keeps its first refusal for download_file to read. A registry of flags, keyed by job id,
 * lets another thread cancel; a lock for each final path makes same-name downloads take turns. The
 * head must be accepted first, as that creates the file and the hasher.
 */
#include "net/download.hpp"

#include <map>
#include <memory>
#include <mutex>

#include <atomic>

#include <filesystem>
#include <limits>

#include "core/digest.hpp"
#include "core/logging.hpp"
#include "core/file_io.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/redact.hpp"
#include "core/stop_actions.hpp"
#include "core/text.hpp"

namespace qv::net {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The test in on_chunk is strict, so 262,144 bytes (256 KiB) since the last event is the smallest
// amount that triggers one by size.
constexpr uint64_t kProgressBytes = 262'143;  // an event once more than this was written …
constexpr Millis kProgressInterval{100};      // … or this much time passed
constexpr size_t kMaxFileNameChars = 200;
constexpr const char* kPartSuffix = ".part";

constexpr const char* kHttpsOnly = "downloads must use https";
// Free space is looked at again each time this much more was written.
constexpr uint64_t kFreeSpaceCheckBytes = 16ull << 20;

std::string mebibytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// What this user may still write there (statvfs's f_bavail, GetDiskFreeSpaceExW's bytes available to the caller).
std::optional<uint64_t> system_free_space(const std::string& dir) {
  std::error_code ec;
  const fs::space_info info = fs::space(path_from_utf8(dir), ec);
  if (ec) return std::nullopt;
  return static_cast<uint64_t>(info.available);
}

// The flags of the downloads running now, by job id.
class RunningDownloads {
 public:
  std::shared_ptr<std::atomic<bool>> enter(const std::string& job_id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    running_[job_id] = flag;
    return flag;
  }
  void leave(const std::string& job_id, const std::shared_ptr<std::atomic<bool>>& flag) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(job_id);
    // Erased only while the entry still holds this download's own flag: a later enter with the
    // same id may have replaced it, and that download must stay cancellable.
    if (it != running_.end() && it->second == flag) running_.erase(it);
  }
  bool cancel(const std::string& job_id) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(job_id);
    if (it == running_.end()) return false;
    it->second->store(true);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

RunningDownloads& running_downloads() {
  static RunningDownloads downloads;
  return downloads;
}

bool has_lowercase_https_prefix(const std::string& url) { return url.rfind("https://", 0) == 0; }

uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares with max - b because a + b could already have wrapped: max - 1 plus 5 gives max here,
  // not 3.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

bool is_forbidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return std::u32string_view(U"\"*:<>?|").find(c) != std::u32string_view::npos;
}

bool has_forbidden_characters(std::string_view name) {
  for (size_t i = 0, length = 0; i < name.size(); i += length)
    if (is_forbidden(decode_utf8_at(name, i, length))) return true;
  return false;
}

// Removes a partial file; a missing file is fine, anything else is logged.
void remove_partial(const fs::path& part) {
  std::error_code ec;
  fs::remove(part, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    log::get("net")->warn("cannot remove partial download {}: {}", redact(path_to_utf8(part)), ec.message());
}

// A name for this download's partial file that no other download (nor a
// requested file name, which may not end in ".part") can have. It does not
// contain the file name, which may already use the whole length a name may have.
fs::path unique_part_path(const fs::path& dir) {
  unsigned char bytes[8];
  random_bytes(bytes, sizeof bytes);
  // The 8 random bytes become 16 hex digits, so the name has 10 + 16 + 5 = 31 characters however
  // long the requested name is.
  return dir / path_from_utf8(".download-" + to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)) +
                              kPartSuffix);
}

// Receives the body: judges the response head, then writes and hashes each chunk.
class PartFileWriter : public BodySink {
 public:
  PartFileWriter(fs::path part, const DownloadRequest& request, const DownloadContext& context,
                 std::shared_ptr<std::atomic<bool>> cancelled)
      : part_(std::move(part)), request_(request), context_(context), cancelled_(std::move(cancelled)) {}

  bool on_head(const ResponseHead& head) override {
    // The head's URL is that of the last response, or the redirect target when the client refused
    // to follow it. This test comes before the status test so that a redirect to http is reported
    // as such and not as a plain HTTP 302.
    if (url_scheme(head.url).value_or("") != "https")
      return refuse(AppError::invalid_input("download was redirected to a non-https URL"));
    if (head.status < 200 || head.status > 299)
      return refuse(AppError::http(head.status, redact(request_.url)));
    total_ = head.content_length;
    if (total_ && *total_ > context_.max_bytes) return refuse(too_large());
    // With no announced length only the reserve is asked for; with 100 MiB announced, 356 MiB must
    // be free. Asked before the file is created, so a refusal here leaves nothing to remove.
    if (!room_for(total_.value_or(0))) return false;
    return open_part_file();
  }

  bool on_chunk(std::string_view chunk) override {
    if (!keep_going()) return false;
    // Each chunk passes this test before it is counted, so downloaded_ stays within max_bytes and
    // the subtraction cannot wrap. With a limit of 100 and 90 received, a chunk of 10 passes and
    // one of 11 is refused before any of it is written.
    if (chunk.size() > context_.max_bytes - downloaded_) return refuse(too_large());
    if (downloaded_ - last_space_check_ >= kFreeSpaceCheckBytes) {
      // The mark moves to the current count and not by a fixed step, so the next look comes at
      // least 16 MiB after this one.
      last_space_check_ = downloaded_;
      if (!room_for(0)) return false;
    }
    if (!file_.write_all(chunk)) return refuse(AppError::io(file_.failure().reason));
    digest_->update(chunk);
    downloaded_ = saturating_add(downloaded_, chunk.size());
    auto now = Clock::now();
    if (downloaded_ - last_event_bytes_ > kProgressBytes || now - last_event_ >= kProgressInterval)
      emit_progress(now);
    return true;
  }

  // True while the partial file's name still leads to the file this writer created.
  bool still_ours() const { return identity_of(path_to_utf8(part_)) == identity_; }

  // Flushes and closes the file, sends the last event and returns the digest.
  Result<std::string> finish() {
    // Closing comes first because a delayed write error can surface there, and then no digest is
    // returned. The hasher exists only once open_part_file has run, so call finish() only after
    // part_created() is true.
    if (!file_.close()) return AppError::io(file_.failure().reason);
    emit_progress(Clock::now());
    return digest_->hex();
  }

  // Asked by on_chunk and also by the client's progress callback, which is how a cancel gets
  // through while no data arrives. Once an error is set the answer stays false.
  bool keep_going() override {
    if (error_) return false;
    if (cancelled_ && cancelled_->load()) return refuse(AppError::other(kDownloadCancelled));
    return true;
  }

  bool part_created() const { return part_created_; }
  const std::optional<AppError>& error() const { return error_; }
  uint64_t downloaded() const { return downloaded_; }

 private:
  // Keeps the first error, so a later failure cannot hide the cause, and returns false so that a
  // caller can record and stop in one statement.
  bool refuse(AppError error) {
    if (!error_) error_ = std::move(error);
    return false;
  }

  AppError too_large() const {
    return AppError::invalid_input("download is larger than the " + mebibytes(context_.max_bytes) + " allowed");
  }

  // Whether `more` bytes still fit while the disk keeps its reserve.
  bool room_for(uint64_t more) {
    auto measure = context_.free_space ? context_.free_space : system_free_space;
    auto free = measure(path_to_utf8(part_.parent_path()));
    // An unknown figure lets the download go on. The sum saturates because a wrapped one would
    // make a huge size look as if it fits.
    if (!free || *free >= saturating_add(more, kFreeSpaceReserve)) return true;
    return refuse(AppError::io("not enough free disk space for the download (" + mebibytes(*free) + " free)"));
  }

  // Created exclusively (never an existing file, never through a link).
  bool open_part_file() {
    file_ = File::create_new(path_to_utf8(part_), 0644);
    if (!file_) return refuse(AppError::io(file_.failure().reason));
    // Taken from the open file itself, so that still_ours can later compare it with whatever the
    // path leads to just before the rename.
    identity_ = file_.identity();
    if (!identity_) return refuse(AppError::io("cannot identify the partial download"));
    part_created_ = true;
    // A program stopped half-way leaves no partial file behind.
    remove_on_stop_.emplace([path = path_to_utf8(part_)] { remove_file_quietly(path); });
    digest_ = std::make_unique<Sha256>();
    emit_progress(Clock::now());
    return true;
  }

  void emit_progress(Clock::time_point now) {
    last_event_ = now;
    last_event_bytes_ = downloaded_;
    if (context_.on_progress) context_.on_progress({request_.job_id, downloaded_, total_});
  }

  fs::path part_;
  std::optional<ScopedStopAction> remove_on_stop_;
  const DownloadRequest& request_;
  const DownloadContext& context_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  uint64_t last_space_check_ = 0;
  File file_;
  std::optional<FileIdentity> identity_;
  std::unique_ptr<Sha256> digest_;
  bool part_created_ = false;
  std::optional<AppError> error_;
  std::optional<uint64_t> total_;
  uint64_t downloaded_ = 0;
  uint64_t last_event_bytes_ = 0;
  Clock::time_point last_event_;
};

// The fallback may be null, which download_file checks. Its options are not known here, so the
// https tests in download_file and on_head do not rely on the client having https_only set.
std::shared_ptr<const HttpClient> download_client(const DownloadContext& context) {
  auto built = HttpClient::create(download_client_options(), context.env);
  if (built) return *built;
  log::get("install")->warn("download client unavailable, using shared client: {}",
                            redact(built.error().message()));
  return context.shared_client;
}

// Compares the digests; the error carries the expected text as given, trimmed and lower-cased.
Result<std::optional<bool>> verify_digest(const std::optional<std::string>& expected,
                                          const std::string& actual) {
  // Missing or blank text means there is nothing to check, and the answer is empty rather than
  // false. A mismatch is an error, so a returned value is either empty or true.
  if (!expected || trim(*expected).empty()) return std::optional<bool>{};
  if (!digests_match(*expected, actual))
    return AppError::hash_mismatch(ascii_lower(trim(*expected)), actual);
  return std::optional<bool>{true};
}

}  // namespace

// Checks types and the kind value; the URL and file name are judged by download_file. The first
// bad field in this order decides the error. A null is a wrong type for the required fields but
// counts as absent for the optional ones.
Result<DownloadRequest> download_request_from_json(const json& value) {
  if (!value.is_object()) return AppError::serde("invalid type: expected a map");
  DownloadRequest request;
  auto required = [&](const char* key, std::string& out) -> std::optional<AppError> {
    auto it = value.find(key);
    if (it == value.end()) return AppError::serde(std::string("missing field `") + key + "`");
    if (!it->is_string())
      return AppError::serde(std::string("invalid type for `") + key + "`: " + it->type_name() +
                             ", expected a string");
    out = it->get<std::string>();
    return std::nullopt;
  };
  if (auto e = required("jobId", request.job_id)) return *e;
  if (auto e = required("url", request.url)) return *e;
  if (auto e = required("fileName", request.file_name)) return *e;
  auto it = value.find("expectedSha256");
  if (it != value.end() && !it->is_null()) {
    if (!it->is_string())
      return AppError::serde(std::string("invalid type for `expectedSha256`: ") + it->type_name() +
                             ", expected a string or null");
    request.expected_sha256 = it->get<std::string>();
  }
  if (auto kind = value.find("kind"); kind != value.end() && !kind->is_null()) {
    if (!kind->is_string() || (*kind != "node" && *kind != "cc-switch" && *kind != "codex-app"))
      return AppError::serde("invalid value for `kind`: expected \"node\", \"cc-switch\", \"codex-app\" or null");
    request.kind = kind->get<std::string>();
  }
  return request;
}

json to_json(const DownloadResult& r) {
  return json{{"path", r.path},
              {"bytes", r.bytes},
              {"sha256", r.sha256},
              {"verified", r.verified ? json(*r.verified) : json(nullptr)}};
}

json to_json(const DownloadProgress& p) {
  return json{{"jobId", p.job_id},
              {"downloaded", p.downloaded},
              {"total", p.total ? json(*p.total) : json(nullptr)}};
}

std::string download_dir(const std::string& cache_dir) {
  return path_join(cache_dir, "downloads");
}

std::optional<std::string> file_name_problem(const std::string& name) {
  if (name.empty()) return "empty";
  if (utf8_length(name) > kMaxFileNameChars) return "too long";
  // Both separators are refused on every platform. Two dots in a row are refused anywhere, so
  // "v1..2.zip" fails, while a single leading dot as in ".config" passes.
  if (name.find_first_of("/\\") != std::string::npos) return "path separators are not allowed";
  if (name == "." || name.find("..") != std::string::npos)
    return "relative components are not allowed";
  if (has_forbidden_characters(name)) return "forbidden characters";
  if (ascii_lower(name).ends_with(kPartSuffix)) return "the .part ending is kept for partial downloads";
  return std::nullopt;
}

std::string normalize_digest(std::string_view digest) {
  std::string text = trim(digest);
  // The prefix has 7 characters and is known in these two spellings only, so "Sha256:" stays. "
  // SHA256: AB12 " becomes "SHA256: AB12", then "AB12", then "ab12".
  if (text.size() > 6 && (text.rfind("sha256:", 0) == 0 || text.rfind("SHA256:", 0) == 0))
    text = trim(std::string_view(text).substr(7));
  return ascii_lower(text);
}

bool digests_match(std::string_view a, std::string_view b) {
  std::string na = normalize_digest(a);
  // Two empty texts do not match, so a bare "sha256:" matches nothing.
  return !na.empty() && na == normalize_digest(b);
}

Result<std::string> sha256_of_file(const std::string& path) {
  File file = File::open_regular(path);
  if (!file) return AppError::io(redact(path) + ": " + file.failure().reason);
  Sha256 digest;
  std::string buffer(1 << 20, '\0');
  // Ends as 0 at the end of the file or as nothing after a read error, which is how the two are
  // told apart below.
  std::optional<size_t> n;
  while ((n = file.read(buffer.data(), buffer.size())) && *n > 0) digest.update(std::string_view(buffer.data(), *n));
  const bool read_error = !n;
  file.close();
  if (read_error) return AppError::io(redact(path) + ": " + file.failure().reason);
  return digest.hex();
}

bool cancel_download(const std::string& job_id) { return running_downloads().cancel(job_id); }

namespace {
// Entries are kept for the life of the process, so the reference stays valid after guard is
// released. guard covers only the map; the caller locks the returned mutex itself, so a long
// download does not hold up other paths.
std::mutex& lock_for(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  auto& slot = locks[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}
}  // namespace

Result<DownloadResult> download_file(const DownloadRequest& request, const DownloadContext& context) {
  if (!has_lowercase_https_prefix(request.url)) return AppError::invalid_input(kHttpsOnly);
  if (context.cache_dir.empty())
    return AppError::other("app cache dir: no cache directory is known for this user");
  const fs::path dir = path_from_utf8(download_dir(context.cache_dir));

  std::shared_ptr<const HttpClient> client = download_client(context);
  if (!client) return AppError::network("no HTTP client available");

  if (url_scheme(request.url).value_or("") != "https") return AppError::invalid_input(kHttpsOnly);

  const std::string name = trim(request.file_name);
  if (auto problem = file_name_problem(name))
    return AppError::invalid_input("invalid file name: " + *problem);

  // Owner-only, like the rest of the application's folders.
  if (!make_private_dir(context.cache_dir) || !make_private_dir(path_to_utf8(dir)))
    return AppError::io("cannot create the download folder " + path_to_utf8(dir));

  const fs::path final_path = dir / path_from_utf8(name);
  const fs::path part_path = unique_part_path(dir);
  // Two downloads of the same file (a double click) would replace each other's
  // finished file; the second waits for the first instead.
  auto cancelled = running_downloads().enter(request.job_id);
  // Unregisters on every return path. Registration comes before the wait for the lock below, so a
  // cancel sent during the wait is kept and seen once the transfer runs.
  struct Leave {
    const std::string& id;
    std::shared_ptr<std::atomic<bool>>& flag;
    ~Leave() { running_downloads().leave(id, flag); }
  } leave{request.job_id, cancelled};
  std::unique_lock<std::mutex> same_file(lock_for(path_to_utf8(final_path)));
  // The writer gets a copy of the flag: if it were moved, Leave would pass a null pointer, leave()
  // would find no match and the entry would stay registered.
  PartFileWriter writer(part_path, request, context, cancelled);
  auto fail = [&](AppError error) -> AppError {
    if (writer.part_created()) remove_partial(part_path);
    return error;
  };

  Request get;
  get.url = request.url;
  auto head = client->stream(get, writer);
  // The writer is asked first: when a sink stops a transfer the client reports no failure, so head
  // looks fine although the download was refused.
  if (writer.error()) return fail(*writer.error());
  if (!head) return fail(head.error());
  if (!writer.part_created()) return fail(AppError::network("unknown: the response ended early"));

  auto digest = writer.finish();
  if (!digest) return fail(digest.error());
  // An earlier file of this name stays untouched until replace_file below, so a wrong digest costs
  // only the partial file.
  auto verified = verify_digest(request.expected_sha256, *digest);
  if (!verified) return fail(verified.error());

  // Only the file this download wrote and checked is put in place.
  if (!writer.still_ours()) return fail(AppError::io("the partial download was replaced while it was written"));
  if (Status placed = replace_file(path_to_utf8(part_path), path_to_utf8(final_path)); !placed)
    return fail(placed.error());

  DownloadResult result{path_to_utf8(final_path), writer.downloaded(), *digest, *verified};
  log::get("net")->info("downloaded {} ({} bytes, verified: {})", redact(result.path), result.bytes,
                        result.verified ? "true" : "none");
  return result;
}

}  // namespace qv::net
