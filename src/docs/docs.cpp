/*
 * Serves the help index and single help pages, taking each from a fresh cache copy, then the
 * remote site, then an expired cache copy, then the built-in one. A page request loads the index
 * first and looks the id up in its tree, so the page's path comes from the index and not from the
 * caller. DocumentFetcher checks remote bytes before it caches them, and fetch_document redacts
 * the text of either kind on the way out. Fetches share a RemoteBackoff, which a failed send
 * starts and an accepted document clears.
 */
#include "docs/docs.hpp"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "docs/builtin.hpp"
#include "docs/markdown_shape.hpp"

namespace qv::docs {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("docs"); }

// Byte limits on the download, 1 MiB for an index and 2 MiB for a page. A page must also pass
// markdown_shape_problem with its own limit of 512 KiB, so one of 600 KiB gets through here and is
// refused there.
constexpr size_t kIndexLimit = 1024 * 1024;
constexpr size_t kPageLimit = 2 * 1024 * 1024;
constexpr net::Millis kRequestTimeout{10'000};
constexpr const char* kIndexAccept = "application/json, text/plain;q=0.9, */*;q=0.1";
constexpr const char* kPageAccept = "text/markdown, text/plain;q=0.9, */*;q=0.1";

enum class DocKind { index, page };

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// ---- index reading --------------------------------------------------------------------------

struct IndexReader {
  // Reads one section; nullopt when it was dropped for an unsafe id or path.
  std::optional<DocSection> section(const json& v, const std::string& at, size_t depth) {
    // The top list has depth 0, so levels 0 to 16 are read and a section at depth 17 fails the
    // whole index instead of being dropped.
    if (depth > kMaxSectionDepth) jr::fail("sections nested too deeply at " + at);
    jr::object_at(v, at);
    DocSection s;
    s.id = jr::req_str(v, at, "id");
    s.title = jr::req_str(v, at, "title");
    s.path = jr::req_str(v, at, "path");
    s.lang = jr::req_str(v, at, "lang");
    if (const json* step = jr::optional_member(v, "wizardStep"); step && !step->is_null())
      s.wizard_step = jr::as_string(*step, jr::where(at, "wizardStep"));
    // Children are read before this section's own id and path are judged, so a shape error below a
    // section that would be dropped still fails the index.
    if (const json* children = jr::optional_member(v, "children"))
      s.children = list(*children, jr::where(at, "children"), depth + 1);
    // The path later becomes part of a URL and of a cache file name. fetch_doc_page applies the
    // same id rules, so an id kept here is also accepted there.
    if (s.id.size() > kMaxIdLength || !is_safe_segment(s.id) || !is_safe_relative_path(s.path)) {
      logger()->warn("docs: dropping section with unsafe id/path: {}", redact(s.id));
      return std::nullopt;
    }
    s.title = redact(s.title);
    return s;
  }

  std::vector<DocSection> list(const json& v, const std::string& at, size_t depth) {
    jr::as_array(v, at);
    std::vector<DocSection> out;
    for (size_t i = 0; i < v.size(); ++i) {
      if (auto s = section(v[i], jr::index_path(at, i), depth)) out.push_back(std::move(*s));
    }
    return out;
  }
};

// ---- the cache ------------------------------------------------------------------------------

struct CachedCopy {
  std::string text;
  std::optional<system_clock::time_point> stamp;  // unset when the stamp is missing or unreadable
};

// Accepts plain decimal seconds since the epoch. Eighteen digits at most keep stoll within a long
// long, so it cannot throw; a zero counts as unreadable.
std::optional<system_clock::time_point> parse_stamp(const std::string& text) {
  std::string digits = trim(text);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  long long seconds = std::stoll(digits);
  if (seconds == 0) return std::nullopt;
  return system_clock::time_point(std::chrono::seconds(seconds));
}

// Keeps one document as a pair of files, for example docs/en/index.json and
// docs/en/index.json.stamp below the cache directory. The path must already have passed
// is_safe_relative_path, because joining an absolute path would replace the cache directory
// instead of extending it.
class DocCache {
 public:
  DocCache(const std::string& cache_dir, const std::string& lang, const std::string& path)
      : file_(path_to_utf8(path_from_utf8(cache_dir) / "docs" / path_from_utf8(lang) / path_from_utf8(path))) {}

  std::optional<CachedCopy> read() const {
    auto text = read_text_file(file_);
    if (!text) return std::nullopt;
    CachedCopy copy{std::move(*text), std::nullopt};
    // Text without a readable stamp is still returned: fetch never treats it as fresh but can fall
    // back on it.
    if (auto stamp = read_text_file(stamp_file())) copy.stamp = parse_stamp(*stamp);
    return copy;
  }

  // The text is written before the stamp. If the second write fails, the new text keeps the old
  // stamp or has none, so it expires too early rather than too late.
  Status write(std::string_view text, system_clock::time_point now) const {
    std::error_code ec;
    fs::create_directories(path_from_utf8(file_).parent_path(), ec);
    if (ec) return AppError::io(ec.message());
    if (auto written = write_file_atomic(file_, text); !written) return written.error();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return write_file_atomic(stamp_file(), std::to_string(seconds));
  }

 private:
  std::string stamp_file() const { return file_ + ".stamp"; }
  std::string file_;
};

// ---- one document ---------------------------------------------------------------------------

struct Fetched {
  std::string text;
  DocSource source = DocSource::bundled;
  // For a cached copy this is the time on its stamp, or the time of the call when it has none. A
  // built-in copy also carries the time of the call.
  system_clock::time_point fetched_at;
  std::optional<std::vector<DocSection>> sections;  // an index read on the way (remote only)
};

// Only the kind word goes into the error: the cause may name hosts or proxies.
AppError transport_error(const net::TransportFailure& failure) {
  switch (failure.kind) {
    case net::TransportKind::timeout:
    case net::TransportKind::connect:
    case net::TransportKind::certificate:
    case net::TransportKind::request:
    case net::TransportKind::body:
      return AppError::network(std::string(net::transport_kind_name(failure.kind)));
    default:
      return AppError::network("unknown");
  }
}

// A header value we can judge: visible ASCII, spaces and tabs only.
bool judgeable_header(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

// Compares only the part before the first semicolon, in lower case: "Text/Markdown; charset=utf-8"
// becomes "text/markdown" and passes. The text/ prefix is enough for both kinds, while
// application/json passes for an index only.
bool accepted_media_type(std::string_view header, DocKind kind) {
  std::string media = ascii_lower(trim(header.substr(0, header.find(';'))));
  if (media.rfind("text/", 0) == 0 || media == "application/octet-stream") return true;
  return kind == DocKind::index && media == "application/json";
}

class DocumentFetcher {
 public:
  DocumentFetcher(const DocsContext& context, DocKind kind, std::string lang, std::string path)
      : ctx_(context),
        kind_(kind),
        lang_(std::move(lang)),
        path_(std::move(path)),
        cache_(context.cache_dir, lang_, path_) {}

  Result<Fetched> fetch() {
    // The clock is read once, so the freshness test, the back-off and the new stamp all work from
    // the same moment.
    auto now = ctx_.now ? ctx_.now() : system_clock::now();
    auto cached = cache_.read();
    // A copy cached before the shape rule existed is no fallback either.
    if (cached && kind_ == DocKind::page && markdown_shape_problem(cached->text)) cached.reset();
    // With a lifetime of 3600 seconds, a copy stamped 10:00:00 is used without a request until
    // 10:59:59 and is due again at 11:00:00.
    if (cached && cached->stamp && now - *cached->stamp < std::chrono::seconds(ctx_.config.cache_ttl_seconds))
      return Fetched{std::move(cached->text), DocSource::cache, *cached->stamp, std::nullopt};

    Result<Fetched> remote = fetch_remote(now);
    if (remote) return remote;
    logger()->debug("docs: remote unavailable for {}/{}: {}", lang_, path_, remote.error().message());
    // An expired copy is preferred to the built-in one.
    if (cached) return Fetched{std::move(cached->text), DocSource::cache, cached->stamp.value_or(now), std::nullopt};
    if (auto text = builtin_document(ctx_.resource_dir, lang_, path_))
      return Fetched{std::move(*text), DocSource::bundled, now, std::nullopt};
    // The cache and built-in lookups carry no error of their own, so the caller gets the reason
    // the remote attempt failed.
    return remote.error();
  }

 private:
  RemoteBackoff& backoff() const { return ctx_.backoff ? *ctx_.backoff : process_backoff(); }

  Result<Fetched> fetch_remote(system_clock::time_point now) {
    std::string base = trim(ctx_.config.base_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Eight characters hold the longer of the two prefixes. Only this copy is lower-cased; the URL
    // that is requested keeps its case.
    std::string scheme = ascii_lower(base.substr(0, 8));
    if (scheme.rfind("https://", 0) != 0 && scheme.rfind("http://", 0) != 0)
      return AppError::config("docs.baseUrl is not an http(s) URL");
    // The address is judged before the pause, so a configuration error is reported even while the
    // pause runs. None of these early returns starts or extends it.
    if (backoff().active(now)) return AppError::network("docs_remote_backoff");
    if (!ctx_.http) return AppError::network("unknown");

    const size_t limit = kind_ == DocKind::index ? kIndexLimit : kPageLimit;
    net::Request request;
    request.url = base + "/" + lang_ + "/" + path_;
    request.headers = {{"Accept", kind_ == DocKind::index ? kIndexAccept : kPageAccept}};
    request.timeout = kRequestTimeout;
    // One byte more than allowed, so that a body of exactly the limit can be told from a longer
    // one.
    request.body_limit = limit + 1;
    net::TransportFailure failure;
    auto response = ctx_.http->send(request, &failure);
    if (!response) {
      // Only a failed send starts the pause. A bad status or a refused body returns further down
      // without touching it, so one missing page does not hold up the other documents.
      backoff().start(now);
      return transport_error(failure);
    }
    QV_TRY(text, checked_body(*response, limit));

    Fetched fetched{std::move(*text), DocSource::remote, now, std::nullopt};
    if (kind_ == DocKind::index) {
      // An index is parsed before it is cached, so text that does not parse never replaces a
      // usable copy and fetch can still fall back.
      QV_TRY(sections, parse_index(fetched.text));
      fetched.sections = std::move(*sections);
    }
    // A failed write costs only the cache: the document is in hand and is returned all the same.
    if (auto written = cache_.write(fetched.text, now); !written)
      logger()->debug("docs: cache write failed for {}/{}: {}", lang_, path_, written.error().message());
    backoff().clear();
    return fetched;
  }

  // The status, type, size and encoding rules; the text without a byte-order mark.
  Result<std::string> checked_body(net::Response& response, size_t limit) const {
    if (response.status < 200 || response.status > 299) return AppError::http(response.status, redact(response.url));
    // A missing type, or one with bytes that cannot be judged, is let through; the size, encoding
    // and shape rules below still apply.
    if (auto type = response.header("Content-Type"); type && judgeable_header(*type) && !accepted_media_type(*type, kind_))
      return AppError::other("docs: unexpected content-type `" + redact(*type) + "`");
    // One of three signs is enough: a body cut short, too many bytes received, or a declared
    // length above the limit. A missing length counts as 0 and decides nothing.
    if (response.truncated || response.body.size() > limit || response.content_length.value_or(0) > limit)
      return AppError::other("docs: document exceeds size limit");
    if (!valid_utf8(response.body)) return AppError::other("docs: document is not valid UTF-8");
    std::string text = std::move(response.body);
    // Removed before the shape check and the cache write. With the mark left in, a fence on the
    // first line would not be recognised, since is_fence expects only spaces before it.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (kind_ == DocKind::page)
      if (auto problem = markdown_shape_problem(text))
        return AppError::other("docs: page refused before rendering: " + std::string(markdown_shape_problem_name(*problem)));
    return text;
  }

  // Held by reference, so the context must outlive the fetcher; fetch_document uses the fetcher
  // only as a temporary.
  const DocsContext& ctx_;
  DocKind kind_;
  std::string lang_;
  std::string path_;
  // Must stay below lang_ and path_: members are initialised in declaration order, and this one is
  // built from those two.
  DocCache cache_;
};

Result<Fetched> fetch_document(const DocsContext& context, DocKind kind, const std::string& lang,
                               const std::string& path) {
  // The path goes unescaped into the URL and the cache file name, so it is checked at this shared
  // entry although both callers pass checked paths.
  if (!is_safe_relative_path(path)) return AppError::invalid_input("invalid doc path");
  auto fetched = DocumentFetcher(context, kind, lang, path).fetch();
  // Runs whatever the source, because the cache keeps the text as it was before redaction.
  if (fetched) fetched->text = redact(fetched->text);
  return fetched;
}

// The sections to use are the ones here; `fetched` supplies the time and the source. After a
// remote read, its own section list has been moved from.
struct LoadedIndex {
  std::vector<DocSection> sections;
  Fetched fetched;
};

Result<LoadedIndex> load_index(const DocsContext& context, const std::string& lang) {
  // With an empty directory the cache path would turn into a relative one below the working
  // directory, so the call fails before any lookup.
  if (context.cache_dir.empty()) return AppError::other("the application cache directory is unknown");
  QV_TRY(fetched, fetch_document(context, DocKind::index, lang, effective_index_path(context.config.index_path)));
  // A remote index was read on the way; a cached or built-in one is read now, and one that
  // does not parse fails the call.
  std::vector<DocSection> sections;
  if (fetched->sections) {
    sections = std::move(*fetched->sections);
  } else {
    QV_TRY(parsed, parse_index(fetched->text));
    sections = std::move(*parsed);
  }
  return LoadedIndex{std::move(sections), std::move(*fetched)};
}

// Walks depth first, each parent before its children, so with duplicate ids the first in reading
// order wins. The result points into the given vector and is valid only while that vector lives
// unchanged.
const DocSection* find_section(const std::vector<DocSection>& sections, std::string_view id) {
  for (const DocSection& s : sections) {
    if (s.id == id) return &s;
    if (const DocSection* child = find_section(s.children, id)) return child;
  }
  return nullptr;
}

}  // namespace

// ---- records --------------------------------------------------------------------------------

std::string_view source_name(DocSource source) {
  switch (source) {
    case DocSource::remote: return "remote";
    case DocSource::cache: return "cache";
    case DocSource::bundled: return "bundled";
  }
  return "bundled";
}

// The keys are present in each case: an unset step becomes null and a section without children
// gets an empty array.
json to_json(const DocSection& s) {
  json children = json::array();
  for (const DocSection& child : s.children) children.push_back(to_json(child));
  return {{"id", s.id},
          {"title", s.title},
          {"path", s.path},
          {"lang", s.lang},
          {"wizardStep", s.wizard_step ? json(*s.wizard_step) : json(nullptr)},
          {"children", std::move(children)}};
}

json to_json(const DocsIndex& index) {
  json sections = json::array();
  for (const DocSection& s : index.sections) sections.push_back(to_json(s));
  return {{"sections", std::move(sections)}, {"fetchedAt", index.fetched_at}, {"source", source_name(index.source)}};
}

json to_json(const DocPage& page) {
  return {{"id", page.id},         {"title", page.title},
          {"lang", page.lang},     {"markdown", page.markdown},
          {"source", source_name(page.source)}, {"fetchedAt", page.fetched_at}};
}

// ---- rules ----------------------------------------------------------------------------------

std::string normalize_lang(std::string_view requested) {
  // "zh-TW" and "ZH_hant" give "zh-CN", while "zhx" gives "en". The result is one of two fixed
  // strings, so the requested text itself never reaches a URL or a file path.
  std::string lang = ascii_lower(trim(requested));
  if (lang == "zh" || lang.rfind("zh-", 0) == 0 || lang.rfind("zh_", 0) == 0) return "zh-CN";
  return "en";
}

bool is_safe_segment(std::string_view segment) {
  // Two dots are refused anywhere, so "a..b" fails as well as ".."; a single leading dot, as in
  // ".a", passes.
  if (segment.empty() || segment == "." || segment.find("..") != std::string_view::npos) return false;
  // Neither "%" nor a space passes, which is why the request URL can be joined without escaping.
  for (char c : segment)
    if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathLength || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) return false;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // For the last segment the length runs past the end and substr cuts it to what is left. "a//b"
    // and "a/" both produce an empty segment and are refused.
    if (!is_safe_segment(path.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string effective_index_path(const std::string& configured) {
  std::string path = trim(configured);
  // "//help/index.json" becomes "help/index.json". A value of slashes alone is erased entirely and
  // then takes the default below.
  path.erase(0, path.find_first_not_of('/') == std::string::npos ? path.size() : path.find_first_not_of('/'));
  if (is_safe_relative_path(path)) return path;
  logger()->warn("docs: invalid docs.indexPath in config, using `index.json`");
  return "index.json";
}

Result<std::vector<DocSection>> parse_index(std::string_view text) {
  // The false argument turns exceptions off, so bad JSON comes back as a discarded value and
  // becomes an error result.
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return AppError::serde("index is not valid JSON");
  return jr::read_record([&] {
    const json& root = jr::object_at(value, "");
    return IndexReader{}.list(jr::member(root, "", "sections"), "sections", 0);
  });
}

std::string format_timestamp(system_clock::time_point time) {
  return format_utc(system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(time)),
                    "%Y-%m-%dT%H:%M:%SZ");
}

// ---- back-off -------------------------------------------------------------------------------

bool RemoteBackoff::active(system_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // A failure at 12:00:00 blocks requests up to 12:00:59 and no longer at 12:01:00. The last test
  // ends the pause when the clock has been set back to before the failure, which could otherwise
  // stretch it well past a minute.
  return failed_at_ && now - *failed_at_ < kPause && now >= *failed_at_;
}

void RemoteBackoff::start(system_clock::time_point now) {
  std::lock_guard lock(mutex_);
  failed_at_ = now;
}

void RemoteBackoff::clear() {
  std::lock_guard lock(mutex_);
  failed_at_.reset();
}

RemoteBackoff& process_backoff() {
  // Created on first use, and the language guarantees that concurrent first calls still build only
  // one.
  static RemoteBackoff backoff;
  return backoff;
}

// ---- the two requests -----------------------------------------------------------------------

Result<DocsIndex> fetch_docs_index(const DocsContext& context, std::string_view lang) {
  QV_TRY(loaded, load_index(context, normalize_lang(lang)));
  return DocsIndex{std::move(loaded->sections), format_timestamp(loaded->fetched.fetched_at), loaded->fetched.source};
}

Result<DocPage> fetch_doc_page(const DocsContext& context, std::string_view id, std::string_view lang) {
  // Checked before the index is loaded, so a malformed id costs no request, and the error below
  // repeats only text of limited length and characters.
  if (id.size() > kMaxIdLength || !is_safe_segment(id)) return AppError::invalid_input("invalid doc id");
  const std::string language = normalize_lang(lang);
  QV_TRY(index, load_index(context, language));
  // Points into the loaded index, which therefore has to stay alive until the page is built.
  const DocSection* section = find_section(index->sections, id);
  if (!section) return AppError::invalid_input("unknown doc id `" + std::string(id) + "`");
  // The folder is that of the requested language; the section's own `lang` is not consulted. Index
  // and page are fetched separately, so they can come from different sources, and the answer
  // reports the page's.
  QV_TRY(page, fetch_document(context, DocKind::page, language, section->path));
  return DocPage{std::string(id), section->title, language, std::move(page->text), page->source,
                 format_timestamp(page->fetched_at)};
}

}  // namespace qv::docs
