#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/env.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace qv::net {

struct DownloadRequest {
  std::string job_id;
  std::string url;        // absolute https URL
  std::string file_name;  // name of the file to create in the download directory
  std::optional<std::string> expected_sha256;  // hex, optionally behind "sha256:" / "SHA256:"
  std::optional<std::string> kind;             // "node", "cc-switch" or "codex-app": picks the size limit
};

// Reads {jobId, url, fileName, expectedSha256?, kind?}; the error text says what is wrong.
Result<DownloadRequest> download_request_from_json(const json& value);

struct DownloadResult {
  std::string path;  // absolute path of the finished file
  uint64_t bytes = 0;
  std::string sha256;          // lower-case hex
  std::optional<bool> verified;  // true when an expected digest matched; none when none was given
};
json to_json(const DownloadResult& result);

struct DownloadProgress {
  std::string job_id;
  uint64_t downloaded = 0;
  std::optional<uint64_t> total;  // from Content-Length
};
json to_json(const DownloadProgress& progress);

// Space a download always leaves free on the disk it writes to.
inline constexpr uint64_t kFreeSpaceReserve = 256ull << 20;

// Where downloads are written, and what they report to.
struct DownloadContext {
  std::string cache_dir;  // the application cache directory; "" when unknown
  Env env;                // proxies and extra CA certificates of the download client
  std::shared_ptr<const HttpClient> shared_client;  // used when no download client can be built
  std::function<void(const DownloadProgress&)> on_progress;
  uint64_t max_bytes = 2ull << 30;  // announced or received beyond this: refused
  // Bytes free to this user on the disk holding `dir`; nothing when unknown.
  // The system's own answer when unset.
  std::function<std::optional<uint64_t>(const std::string& dir)> free_space;
};

// Stopping a running download from another call: the download registers its
// job id while it runs, and cancel_download sets its flag (checked as data
// arrives and while the server is silent). True when such a download ran.
bool cancel_download(const std::string& job_id);

inline constexpr const char* kDownloadCancelled = "download cancelled";

// The download directory: the cache directory joined with "downloads".
std::string download_dir(const std::string& cache_dir);

// Checks a trimmed file name; returns the reason it is refused, or nullopt.
std::optional<std::string> file_name_problem(const std::string& trimmed_name);

// Two digest texts match when both normalise to the same non-empty text:
// trimmed, a leading "sha256:" or "SHA256:" removed (and trimmed again), lower-cased.
std::string normalize_digest(std::string_view digest);
bool digests_match(std::string_view a, std::string_view b);

// The SHA-256 of a file's content in lower-case hex, read in pieces.
Result<std::string> sha256_of_file(const std::string& path);

// Streams an https URL into a partial file of its own in the download directory
// (a unique name ending in ".part", created exclusively) while hashing it,
// checks the digest and renames that file into place. A failure after the
// partial file was created, or a stop of the program, removes it. A size over
// `max_bytes` (announced or received), a disk that would keep less than
// kFreeSpaceReserve free, or cancel_download for its job id end it.
Result<DownloadResult> download_file(const DownloadRequest& request, const DownloadContext& context);

}  // namespace qv::net
