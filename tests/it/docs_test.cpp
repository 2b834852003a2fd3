// The documentation service against a local documentation site (HTTP and HTTPS):
// remote, cache and built-in answers, the back-off under a controllable clock,
// and the checks on what the site sends.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/json.hpp"
#include "docs/builtin.hpp"
#include "docs/docs.hpp"
#include "docs/markdown_shape.hpp"
#include "support/capture.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::docs;
using std::chrono::system_clock;
using qv::test::LocalServer;
using qv::test::Scheme;

namespace {

constexpr const char* kSiteIndex = R"({"sections": [
  {"id": "overview", "title": "Site overview", "path": "overview.md", "lang": "en", "wizardStep": "welcome"},
  {"id": "faq", "title": "Site FAQ", "path": "guides/faq.md", "lang": "en", "wizardStep": null,
   "children": [{"id": "faq-more", "title": "More", "path": "guides/more.md", "lang": "en"}]}
]})";

// A documentation site whose answers a test can change while it runs.
struct Site {
  explicit Site(Scheme scheme = Scheme::http) : server(scheme) {
    server.routes().Get(R"(/docs/(en|zh-CN)/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      last_accept = req.get_header_value("Accept");
      const std::string path = req.matches[2];
      auto it = files.find(path);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      res.status = 200;
      res.set_content(it->second, content_type);
      if (content_type.empty()) res.headers.erase("Content-Type");
    });
    server.start();
  }
  std::string base() const { return server.url("/docs/"); }
  void put(const std::string& path, const std::string& text) {
    std::lock_guard lock(mutex);
    files[path] = text;
  }
  void type(const std::string& value) {
    std::lock_guard lock(mutex);
    content_type = value;
  }

  LocalServer server;
  std::mutex mutex;
  std::map<std::string, std::string> files{{"index.json", kSiteIndex},
                                           {"overview.md", "# Site overview\n\nFrom the site."},
                                           {"guides/faq.md", "From the site: questions."}};
  std::string content_type = "text/plain; charset=utf-8";
  std::string last_accept;
};

// A sandbox, a client that trusts the test authority, a clock the test moves and its own back-off.
struct Docs {
  test::Sandbox box;
  system_clock::time_point now = system_clock::time_point(std::chrono::seconds(1'800'000'000));
  RemoteBackoff backoff;
  DocsContext ctx;

  explicit Docs(const std::string& base_url = "", uint64_t ttl = 3600) {
    Env env = box.env();
    env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
    ctx.config = DocsConfig{base_url, "index.json", ttl};
    ctx.cache_dir = box.path("cache").string();
    ctx.resource_dir = box.path("no-resources").string();
    ctx.http = *net::HttpClient::create(net::general_client_options(), env);
    ctx.backoff = &backoff;
    ctx.now = [this] { return now; };
  }
  void advance(int seconds) { now += std::chrono::seconds(seconds); }
  std::string cached(const std::string& relative) const {
    auto p = box.path("cache/docs/" + relative);
    return std::filesystem::exists(p) ? test::read_file(p) : std::string("<none>");
  }
};

std::vector<std::string> ids(const std::vector<DocSection>& sections) {
  std::vector<std::string> out;
  for (const auto& s : sections) out.push_back(s.id);
  return out;
}

const std::vector<std::string> kBuiltinIds = {"overview", "env-check", "one-click", "install-node",
                                              "install-cli", "install-cc-switch", "configure-cc-switch",
                                              "verify", "troubleshooting", "faq"};

}  // namespace

TEST(Docs, LanguageAndPathRules) {
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"ZH_TW", "zh-CN"}, {"zh-hk", "zh-CN"}, {" zh ", "zh-CN"}, {"Zh", "zh-CN"}, {"zh-CN", "zh-CN"},
           {"French", "en"}, {"", "en"}, {"z", "en"}, {"zhx", "en"}, {"en-US", "en"}})
    EXPECT_EQ(normalize_lang(in), out) << in;

  for (const std::string& ok : std::vector<std::string>{"faq", "a.b", "x_y-1", std::string(64, 'a')}) EXPECT_TRUE(is_safe_segment(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a..b", "a/b", "a\\b", "a:b", std::string("a\0b", 3), "é", "a b"})
    EXPECT_FALSE(is_safe_segment(bad)) << bad;

  for (const std::string& ok : std::vector<std::string>{"faq.md", "guides/faq.md", "a/b/c.md", std::string(256, 'a')})
    EXPECT_TRUE(is_safe_relative_path(ok)) << ok;
  for (const std::string& bad : std::vector<std::string>{"", "/etc/passwd", "../x.md", "a/../b.md", "a//b.md", "a/", "C:x.md", "a\\b.md",
                          "./a.md", std::string(257, 'a'), std::string("a\0.md", 5)})
    EXPECT_FALSE(is_safe_relative_path(bad)) << bad;

  test::LogCapture logs;
  EXPECT_EQ(effective_index_path("  //site/index.json "), "site/index.json");
  EXPECT_FALSE(logs.has("invalid docs.indexPath"));
  EXPECT_EQ(effective_index_path("a\\index.json"), "index.json");
  EXPECT_EQ(effective_index_path("c:index.json"), "index.json");
  EXPECT_TRUE(logs.has("docs: invalid docs.indexPath in config, using `index.json`"));
  EXPECT_EQ(format_timestamp(system_clock::time_point(std::chrono::milliseconds(1'800'000'000'999))),
            "2027-01-15T08:00:00Z");
}

TEST(Docs, IndexParsingRefusesBadShapesAndDropsUnsafeSections) {
  for (const std::string& bad : std::vector<std::string>{"", "[]", "{}", R"({"sections": {}})", R"({"sections": [{"id": "x"}]})",
                          R"({"sections": [{"id": 1, "title": "t", "path": "p.md", "lang": "en"}]})",
                          R"({"sections": [{"id": "x", "title": "t", "path": "p.md", "lang": "en", "children": 3}]})"}) {
    auto parsed = parse_index(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error().code(), "serde") << bad;
  }
  // Deep nesting is refused without recursing into it (a JSON nesting of 100 000 levels as well).
  std::string deep = R"({"id": "d", "title": "t", "path": "d.md", "lang": "en"})";
  for (int i = 0; i < 40; ++i)
    deep = R"({"id": "d", "title": "t", "path": "d.md", "lang": "en", "children": [)" + deep + "]}";
  EXPECT_FALSE(parse_index(R"({"sections": [)" + deep + "]}").ok());
  EXPECT_FALSE(parse_index(std::string(100'000, '[') + std::string(100'000, ']')).ok());

  test::LogCapture logs;
  auto parsed = parse_index(R"({"sections": [
    {"id": "good", "title": "key sk-abcdefghijklmnopqrstuvwx1234", "path": "good.md", "lang": "en",
     "children": [{"id": "a/b", "title": "t", "path": "c.md", "lang": "en"},
                  {"id": "kid", "title": "t", "path": "kid.md", "lang": "en"}]},
    {"id": "up", "title": "t", "path": "../../etc/passwd", "lang": "en",
     "children": [{"id": "lost", "title": "t", "path": "lost.md", "lang": "en"}]},
    {"id": ")" + std::string(65, 'x') + R"(", "title": "t", "path": "x.md", "lang": "en"}
  ]})");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  ASSERT_EQ(ids(*parsed), std::vector<std::string>{"good"});
  EXPECT_EQ(ids(parsed->at(0).children), std::vector<std::string>{"kid"});
  EXPECT_EQ(parsed->at(0).title.find("sk-abc"), std::string::npos);
  EXPECT_TRUE(logs.has("docs: dropping section with unsafe id/path: a/b"));
  EXPECT_TRUE(logs.has("docs: dropping section with unsafe id/path: up"));
  EXPECT_FALSE(logs.has("unsafe id/path: lost"));
}

TEST(Docs, WithoutASiteTheBuiltInSetAnswersInBothLanguages) {
  Docs d;  // no baseUrl
  for (std::string lang : {"en", "zh-CN"}) {
    auto index = fetch_docs_index(d.ctx, lang == "en" ? "fr" : "zh_TW");
    ASSERT_TRUE(index.ok()) << index.error().message();
    EXPECT_EQ(index->source, DocSource::bundled);
    EXPECT_EQ(index->fetched_at, "2027-01-15T08:00:00Z");
    EXPECT_EQ(ids(index->sections), kBuiltinIds);
    for (const auto& s : index->sections) {
      EXPECT_EQ(s.lang, lang);
      EXPECT_EQ(s.path, s.id + ".md");
      // Every page is built in, starts with a top heading and is valid for the viewer.
      auto page = fetch_doc_page(d.ctx, s.id, lang);
      ASSERT_TRUE(page.ok()) << s.id << " " << page.error().message();
      EXPECT_EQ(page->source, DocSource::bundled);
      EXPECT_EQ(page->lang, lang);
      EXPECT_EQ(page->title, s.title);
      EXPECT_EQ(page->markdown.rfind("# ", 0), 0u) << s.id;
    }
    EXPECT_EQ(index->sections[8].wizard_step.value_or(""), "diagnose");
    EXPECT_FALSE(index->sections[9].wizard_step.has_value());
  }
  EXPECT_EQ(to_json(*fetch_docs_index(d.ctx, "en"))["sections"][0].dump(),
            R"({"id":"overview","title":"Welcome & overview","path":"overview.md","lang":"en",)"
            R"("wizardStep":"welcome","children":[]})");
  EXPECT_EQ(fetch_doc_page(d.ctx, "faq", "zh")->title, "常见问题");
  // Nothing is written when nothing was fetched.
  EXPECT_FALSE(std::filesystem::exists(d.box.path("cache")));
}

TEST(Docs, BadIdsAndUnknownIds) {
  Docs d;
  for (const std::string& bad : std::vector<std::string>{"../faq", "a/b", "a\\b", "c:faq", std::string("faq\0x", 5), "..", "",
                          std::string(65, 'a')}) {
    auto page = fetch_doc_page(d.ctx, bad, "en");
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().code(), "invalid_input");
    EXPECT_EQ(page.error().text, "invalid doc id");
  }
  auto unknown = fetch_doc_page(d.ctx, "nope", "en");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text, "unknown doc id `nope`");

  d.ctx.cache_dir.clear();
  auto no_cache = fetch_docs_index(d.ctx, "en");
  ASSERT_FALSE(no_cache.ok());
  EXPECT_EQ(no_cache.error().code(), "other");
}

TEST(Docs, RemoteThenCacheOverHttpsAndEveryCallWithoutTtl) {
  Site site(Scheme::https);
  Docs d(site.base() + "/", 3600);  // trailing slashes are dropped

  auto first = fetch_docs_index(d.ctx, "en");
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first->source, DocSource::remote);
  EXPECT_EQ(ids(first->sections), (std::vector<std::string>{"overview", "faq"}));
  EXPECT_EQ(first->sections[1].children.at(0).id, "faq-more");
  EXPECT_EQ(site.last_accept, "application/json, text/plain;q=0.9, */*;q=0.1");
  EXPECT_EQ(d.cached("en/index.json"), kSiteIndex);
  EXPECT_EQ(d.cached("en/index.json.stamp"), "1800000000");

  d.advance(100);
  auto second = fetch_docs_index(d.ctx, "en");
  EXPECT_EQ(second->source, DocSource::cache);
  EXPECT_EQ(second->fetched_at, first->fetched_at);
  EXPECT_EQ(site.server.hits(), 1);

  // A page in a sub-folder: the index is from the cache, the page from the site.
  auto page = fetch_doc_page(d.ctx, "faq", "en");
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->source, DocSource::remote);
  EXPECT_EQ(page->title, "Site FAQ");
  EXPECT_EQ(page->markdown, "From the site: questions.");
  EXPECT_EQ(site.last_accept, "text/markdown, text/plain;q=0.9, */*;q=0.1");
  EXPECT_EQ(d.cached("en/guides/faq.md"), "From the site: questions.");

  // An expired copy is fetched again.
  d.advance(3600);
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::remote);

  Docs every(site.base(), 0);
  int before = site.server.hits();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch_docs_index(every.ctx, "en")->source, DocSource::remote);
  EXPECT_EQ(site.server.hits(), before + 3);
}

TEST(Docs, SiteDownServesTheOldCopyAndPausesForAMinute) {
  Site site;
  Docs d(site.base(), 0);
  auto first = fetch_docs_index(d.ctx, "en");
  ASSERT_EQ(first->source, DocSource::remote);

  int closed_port = 0;
  {
    LocalServer gone;
    gone.start();
    closed_port = gone.port();
  }
  d.ctx.config.base_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/docs";
  d.advance(5);
  auto down = fetch_docs_index(d.ctx, "en");
  ASSERT_TRUE(down.ok());
  EXPECT_EQ(down->source, DocSource::cache);
  EXPECT_EQ(down->fetched_at, first->fetched_at);

  // The site is back, but for a minute after the failure nothing is asked of it.
  d.ctx.config.base_url = site.base();
  int hits = site.server.hits();
  d.advance(59);
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::cache);
  EXPECT_EQ(fetch_doc_page(d.ctx, "overview", "zh")->source, DocSource::bundled);
  EXPECT_EQ(site.server.hits(), hits);
  d.advance(1);
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::remote);
  EXPECT_EQ(site.server.hits(), hits + 1);
}

TEST(Docs, WhatTheSiteSendsIsCheckedAndABadAnswerIsNeverCached) {
  struct Case {
    std::string name, content_type, page;
    bool accepted;
  };
  std::string big(2 * 1024 * 1024 + 1, 'a');
  std::vector<Case> cases = {
      {"markdown", "text/markdown", "ok", true},
      {"html with charset", "text/html; charset=utf-8", "ok", true},
      {"octet-stream", "application/octet-stream", "ok", true},
      {"no content type", "", "ok", true},
      {"byte-order mark", "text/plain", "\xEF\xBB\xBFok", true},
      {"image", "image/png", "ok", false},
      {"json page", "application/json", "ok", false},
      {"oversize", "text/plain", big, false},
      {"invalid UTF-8", "text/plain", "ok \xC3\x28", false},
  };
  for (const Case& c : cases) {
    Site site;
    Docs d(site.base(), 0);
    site.put("overview.md", c.page);
    site.type(c.content_type);
    test::LogCapture logs;
    auto page = fetch_doc_page(d.ctx, "overview", "en");
    ASSERT_TRUE(page.ok()) << c.name;
    EXPECT_EQ(page->source, c.accepted ? DocSource::remote : DocSource::bundled) << c.name;
    if (c.accepted) EXPECT_EQ(page->markdown, "ok") << c.name;
    EXPECT_EQ(d.cached("en/overview.md"), c.accepted ? "ok" : "<none>") << c.name;
    EXPECT_EQ(logs.warnings(), "") << c.name;
    // A content problem starts no back-off: the next call asks the site again.
    int hits = site.server.hits();
    (void)fetch_doc_page(d.ctx, "overview", "en");
    EXPECT_EQ(site.server.hits(), hits + 2) << c.name;
  }
}

// Pages that would overflow or freeze a Markdown reader: refused at the
// service, never cached, and the built-in copy answers instead; a copy
// already cached (by an older version) is no fallback either.
TEST(Docs, HostilePagesAreRefusedBeforeAnyoneRendersThem) {
  std::string nested;
  for (int i = 0; i < 2000; ++i) nested += "*a ";
  const std::pair<std::string, std::string> hostile[] = {
      {"deep quote", "# Deep\n" + std::string(20'000, '>')},
      {"100 KB of quote markers", std::string(100'000, '>')},
      {"50,000 open emphases", nested + std::string(50'000 - 2000, '*')},
      {"deep lists", std::string("- ") + [] { std::string s; for (int i = 0; i < 40; ++i) s += "- "; return s; }() + "x"},
      {"over 512 KiB", std::string(600 * 1024, 'a')},
  };
  for (const auto& [name, page] : hostile) {
    SCOPED_TRACE(name);
    Site site;
    Docs d(site.base(), 0);
    site.put("overview.md", page);
    auto answer = fetch_doc_page(d.ctx, "overview", "en");
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->source, DocSource::bundled);
    EXPECT_EQ(d.cached("en/overview.md"), "<none>");
  }
  // The shape rule in a table: what passes and what does not.
  const std::pair<std::string, std::optional<MarkdownShapeProblem>> shapes[] = {
      {"> quote\n> > nested\n- a\n  - b\n1. one\n", std::nullopt},
      {std::string(16, '>') + " sixteen", std::nullopt},
      {std::string(17, '>') + " seventeen", MarkdownShapeProblem::too_deep},
      {"> - 1) > * + " + std::string(12, '>'), MarkdownShapeProblem::too_deep},
      {"-" + std::string(40, '-'), std::nullopt},  // a rule, not lists
      {std::string(1000, '*'), std::nullopt},
      {std::string(1001, '_'), MarkdownShapeProblem::too_many_delimiters},
      {std::string(600, '[') + "\n\n" + std::string(600, '[') + std::string(600, '`'), MarkdownShapeProblem::too_many_delimiters},
      {std::string(600, '~') + "\n\n" + std::string(600, '*'), std::nullopt},  // two blocks
      {"```\n" + std::string(5000, '*') + "\n```\n", std::nullopt},            // fenced code
      {std::string(512 * 1024, 'a'), std::nullopt},
      {std::string(512 * 1024 + 1, 'a'), MarkdownShapeProblem::too_large},
  };
  for (const auto& [text, problem] : shapes) EXPECT_EQ(markdown_shape_problem(text), problem) << text.substr(0, 40);

  // An old cached copy of a hostile page is passed over when the site has none.
  Site site;
  {
    std::lock_guard lock(site.mutex);
    site.files.erase("overview.md");
  }
  Docs d(site.base(), 0);
  d.box.write("cache/docs/en/overview.md", std::string(20'000, '>'));
  auto answer = fetch_doc_page(d.ctx, "overview", "en");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->source, DocSource::bundled);
}

// A site page quoting a key comes back redacted, from the site and from the cache.
TEST(Docs, KeysInASitePageAreRedactedFreshAndCached) {
  Site site;
  Docs d(site.base(), 3600);
  site.put("overview.md", "Example: OPENAI_API_KEY=sk-proj-canary0123456789abcdef and Authorization: Bearer abcdefghijklmnop0123");
  for (DocSource expected : {DocSource::remote, DocSource::cache}) {
    auto page = fetch_doc_page(d.ctx, "overview", "en");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->source, expected);
    EXPECT_EQ(page->markdown.find("canary"), std::string::npos) << page->markdown;
    EXPECT_EQ(page->markdown.find("abcdefghijklmnop0123"), std::string::npos) << page->markdown;
    EXPECT_NE(page->markdown.find("[REDACTED]"), std::string::npos) << page->markdown;
  }
}

TEST(Docs, ABadSiteIndexLeavesTheCacheAlone) {
  Site site;
  Docs d(site.base(), 0);
  ASSERT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::remote);

  site.put("index.json", R"({"sections": "not a list"})");
  auto wrong_shape = fetch_docs_index(d.ctx, "en");
  EXPECT_EQ(wrong_shape->source, DocSource::cache);
  EXPECT_EQ(d.cached("en/index.json"), kSiteIndex);

  site.put("index.json", std::string(1024 * 1024 + 1, ' '));
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::cache);

  // An index with unsafe paths: the unsafe sections go, nothing is written outside the cache folder.
  test::LogCapture logs;
  site.put("index.json", R"({"sections": [
    {"id": "evil", "title": "t", "path": "../../../home/evil.md", "lang": "en"},
    {"id": "abs", "title": "t", "path": "/tmp/abs.md", "lang": "en"},
    {"id": "faq", "title": "Site FAQ", "path": "guides/faq.md", "lang": "en"}]})");
  auto filtered = fetch_docs_index(d.ctx, "en");
  EXPECT_EQ(filtered->source, DocSource::remote);
  EXPECT_EQ(ids(filtered->sections), std::vector<std::string>{"faq"});
  EXPECT_TRUE(logs.has("docs: dropping section with unsafe id/path: evil"));
  EXPECT_EQ(fetch_doc_page(d.ctx, "evil", "en").error().text, "unknown doc id `evil`");
  ASSERT_TRUE(fetch_doc_page(d.ctx, "faq", "en").ok());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(d.box.root())) {
    std::string rel = std::filesystem::relative(entry.path(), d.box.root()).string();
    if (entry.is_regular_file() && !entry.is_symlink() && rel != "ca.pem")
      EXPECT_EQ(rel.rfind("cache/docs/en/", 0), 0u) << rel;
  }

  // A cached index that no longer parses fails the call.
  d.box.write("cache/docs/en/index.json", "{");
  d.ctx.config.base_url = "";
  auto broken = fetch_docs_index(d.ctx, "en");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().code(), "serde");
}

TEST(Docs, HttpErrorFallsBackWithoutBackoffAndNothingAnywhereGivesTheRemoteError) {
  Site site;
  Docs d(site.base(), 0);
  site.files.erase("index.json");
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::bundled);
  EXPECT_EQ(fetch_docs_index(d.ctx, "en")->source, DocSource::bundled);
  EXPECT_EQ(site.server.hits(), 2);

  // An index path that nothing serves and no built-in copy has.
  d.ctx.config.index_path = "other/index.json";
  auto missing = fetch_docs_index(d.ctx, "en");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), "http");
  EXPECT_EQ(missing.error().status, 404);
}

TEST(Docs, TheProgramCarriesTheBuiltInSet) {
  EXPECT_EQ(builtin_files().size(), 34u);
  test::Sandbox box;
  Env env = box.env();
  // The preset names a site; this machine has no way out, so the answer must still come.
  box.write("home/.config/com.quillmarsh.vidodivazu/app-config.json",
            R"({"docs": {"baseUrl": "", "indexPath": "index.json", "cacheTtlSeconds": 3600}})");
  auto run = test::run_cli(box, {"invoke", "fetch_doc_page", R"({"id": "troubleshooting", "lang": "zh"})"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json page = json::parse(run.out);
  EXPECT_EQ(page["source"], "bundled");
  EXPECT_EQ(page["lang"], "zh-CN");
  EXPECT_EQ(page["title"], "故障排查 A–G");
  auto bad = test::run_cli(box, {"invoke", "fetch_doc_page", R"({"id": "../x", "lang": "en"})"}, env);
  EXPECT_EQ(json::parse(bad.out)["message"], "invalid input: invalid doc id");
}
