#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http_client.hpp"

namespace qv::docs {

// Where an answer came from.
enum class DocSource { remote, cache, bundled };
std::string_view source_name(DocSource source);

struct DocSection {
  std::string id;
  std::string title;
  std::string path;  // relative to the language folder
  std::string lang;
  std::optional<std::string> wizard_step;
  std::vector<DocSection> children;
};
json to_json(const DocSection& section);

struct DocsIndex {
  std::vector<DocSection> sections;
  std::string fetched_at;
  DocSource source = DocSource::bundled;
};
json to_json(const DocsIndex& index);

struct DocPage {
  std::string id;
  std::string title;
  std::string lang;
  std::string markdown;
  DocSource source = DocSource::bundled;
  std::string fetched_at;
};
json to_json(const DocPage& page);

// ---- rules ----------------------------------------------------------------------------------

// "en" or "zh-CN": "zh" alone or followed by "-" or "_" is Chinese, everything else English.
std::string normalize_lang(std::string_view requested);

inline constexpr size_t kMaxIdLength = 64;
inline constexpr size_t kMaxPathLength = 256;
// Sections nested deeper than this make the index unreadable: a hostile index must not
// make any reader (here or in the page) recurse without end.
inline constexpr size_t kMaxSectionDepth = 16;

// Letters, digits, "-", "." and "_"; not empty, not ".", no "..".
bool is_safe_segment(std::string_view segment);
// 1 to 256 characters, not starting with "/", no "\" or ":", every segment safe.
bool is_safe_relative_path(std::string_view path);
// The configured index path without leading slashes, or "index.json" (with a warning)
// when that is not a safe relative path.
std::string effective_index_path(const std::string& configured);

// Reads an index text: a `serde` error when it is not an index of the right shape. Sections
// with an unsafe id or path are dropped (with their children) and logged; titles are redacted.
Result<std::vector<DocSection>> parse_index(std::string_view text);

// 2026-12-15T02:03:04Z
std::string format_timestamp(std::chrono::system_clock::time_point time);

// ---- the service ----------------------------------------------------------------------------

using Clock = std::function<std::chrono::system_clock::time_point()>;

// After a network failure the site is left alone for a minute. One value for all
// documentation requests of the process; the lock is held only to read or set it.
class RemoteBackoff {
 public:
  static constexpr std::chrono::seconds kPause{60};
  bool active(std::chrono::system_clock::time_point now) const;
  void start(std::chrono::system_clock::time_point now);
  void clear();

 private:
  mutable std::mutex mutex_;
  std::optional<std::chrono::system_clock::time_point> failed_at_;
};
RemoteBackoff& process_backoff();

struct DocsContext {
  DocsConfig config;
  std::string cache_dir;     // the application cache directory; "" when unknown
  std::string resource_dir;  // where resources/docs/ may hold files
  std::shared_ptr<const net::HttpClient> http;
  RemoteBackoff* backoff = nullptr;  // process_backoff() when unset
  Clock now;                         // the system clock when unset
};

// Remote, then cache, then the built-in copy.
Result<DocsIndex> fetch_docs_index(const DocsContext& context, std::string_view lang);
Result<DocPage> fetch_doc_page(const DocsContext& context, std::string_view id, std::string_view lang);

}  // namespace qv::docs
