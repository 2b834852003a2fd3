// Rules of the network service that need no server: proxy variables, file
// names, digest comparison, the mirror choice and the trusted roots.
#include <gtest/gtest.h>

#include "core/embedded.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"
#include "net/proxy.hpp"
#include "net/trusted_roots.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::net;

// Where names keep their case both spellings are read and the upper-case one
// wins; on Windows the two spellings are one variable, found in any case.
TEST(NetProxy, VariablesInEitherCaseUpperWinsAllProxyFillsIn) {
  // The variables are a list of pairs, not a map, because the order of assignment matters when two
  // spellings are one variable. An empty expected value means no proxy for that scheme.
  struct Case {
    Platform platform;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string http, https;
  };
  const Case cases[] = {
      {Platform::linux, {}, "", ""},
      {Platform::linux, {{"http_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {Platform::linux, {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}}, "http://upper:1", ""},
      {Platform::macos, {{"HTTP_PROXY", " "}, {"http_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {Platform::linux, {{"https_proxy", "http://s:2"}}, "", "http://s:2"},
      {Platform::linux, {{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://s:2"}}, "http://all:3", "http://s:2"},
      {Platform::linux, {{"all_proxy", "socks5://all:3"}}, "socks5://all:3", "socks5://all:3"},
      {Platform::windows, {{"http_proxy", "http://lower:1"}}, "http://lower:1", ""},
      {Platform::windows, {{"Https_Proxy", "http://s:2"}}, "", "http://s:2"},
      {Platform::windows, {{"All_Proxy", "http://all:3"}, {"HTTPS_PROXY", "http://s:2"}}, "http://all:3", "http://s:2"},
      // One variable: the later assignment replaces the first, whatever its case.
      {Platform::windows, {{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", " "}}, "", ""},
  };
  for (const auto& c : cases) {
    // The environment has to know its platform before the names go in, since that decides whether
    // the second spelling adds a variable or overwrites the first.
    Env env = Env::for_platform(c.platform);
    for (const auto& [name, value] : c.vars) env.vars[name] = value;
    auto p = ProxySettings::from_env(env);
    const std::string where = std::string(platform_name(c.platform)) + " " + testing::PrintToString(c.vars);
    EXPECT_EQ(p.for_scheme("http"), c.http) << where;
    EXPECT_EQ(p.for_scheme("https"), c.https) << where;
  }
  // The exception list is handed on as one text, not split at its commas.
  Env env;
  env.vars = {{"no_proxy", "localhost,.corp"}};
  EXPECT_EQ(ProxySettings::from_env(env).no_proxy, "localhost,.corp");
}

// No value means that the name is allowed; otherwise the text is the reason for refusing it.
TEST(NetDownloadRules, FileNameReasons) {
  const std::string e_acute = "\xC3\xA9";  // one scalar, two bytes
  std::string multibyte_200, multibyte_201;
  // 200 characters take 400 bytes here and still pass, so the limit of 200 counts characters and
  // not bytes.
  for (int i = 0; i < 200; ++i) multibyte_200 += e_acute;
  multibyte_201 = multibyte_200 + "a";
  // Literals such as "a\x7F" "b" are split because a hex escape takes in every hex digit after it,
  // and b is one. Two dots are refused anywhere in a name, while .part is refused only as the
  // ending, in any letter case.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"node.msi", std::nullopt},
      {"setup.1.exe", std::nullopt},
      {"", "empty"},
      {std::string(200, 'a'), std::nullopt},
      {multibyte_200, std::nullopt},
      {std::string(201, 'a'), "too long"},
      {multibyte_201, "too long"},
      {"a/b", "path separators are not allowed"},
      {"a\\b", "path separators are not allowed"},
      {"..", "relative components are not allowed"},
      {".", "relative components are not allowed"},
      {"setup..exe", "relative components are not allowed"},
      {"what?.exe", "forbidden characters"},
      {"a\tb", "forbidden characters"},
      {"a\x7F" "b", "forbidden characters"},
      {"a\xC2\x85" "b", "forbidden characters"},  // U+0085
      {"a\xC2\xA0" "b", std::nullopt},            // U+00A0 is allowed
      {"node.msi.part", "the .part ending is kept for partial downloads"},
      {"node.msi.PART", "the .part ending is kept for partial downloads"},
      {"node.partial", std::nullopt},
  };
  // Each character is put behind a plain x, so it alone can be the reason for the refusal.
  for (const char* c : {"\"", "*", ":", "<", ">", "|"})
    EXPECT_EQ(file_name_problem(std::string("x") + c), "forbidden characters") << c;
  for (const auto& [name, reason] : cases) EXPECT_EQ(file_name_problem(name), reason) << name;
}

TEST(NetDownloadRules, DigestComparison) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  std::string upper = digest;
  // The text holds only ASCII digits and letters, so no negative char reaches toupper, for which
  // that would be undefined.
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // The prefix is taken off in all upper or all lower case, along with blanks before and after the
  // digits.
  EXPECT_TRUE(digests_match("SHA256:" + upper, digest));
  EXPECT_TRUE(digests_match("  sha256:  " + digest + " ", digest));
  EXPECT_FALSE(digests_match("Sha256:" + digest, digest));  // mixed-case prefix stays
  // Two missing digests are equal as text but must not match, or a download without a digest would
  // pass as verified. A bare prefix against blanks, on the next line, is the same case.
  EXPECT_FALSE(digests_match("", ""));
  EXPECT_FALSE(digests_match("sha256:", "   "));
  EXPECT_FALSE(digests_match(digest.substr(1), digest));
  // Every character counts, the last as much as the first; a prefix or a longer text is no match.
  std::string last_changed = digest;
  // The replacement always differs from the old character: here the final 8 becomes 9, and any
  // other ending would become 8.
  last_changed.back() = last_changed.back() == '8' ? '9' : '8';
  for (const std::string& other : {last_changed, digest.substr(0, 32), digest.substr(0, 2), digest.substr(0, 63),
                                   digest + "0", digest + " 00", "sha256:" + digest.substr(0, 10)}) {
    // Both directions are tried, because a comparison that stops at the end of one side would
    // accept a prefix in one order and refuse it in the other.
    EXPECT_FALSE(digests_match(other, digest)) << other;
    EXPECT_FALSE(digests_match(digest, other)) << other;
  }
  // Case and prefix are evened out on both sides, not just on the first.
  EXPECT_TRUE(digests_match(upper, "sha256:" + digest));
}

TEST(NetMirrorChoice, OfficialPreferredWithin150ms) {
  // Reachable and latency are set from one value, so a probe can't claim to be reachable without a
  // time.
  auto probe = [](std::string id, std::optional<uint64_t> ms) {
    MirrorProbe p;
    p.id = id;
    p.url = "https://" + id + "/";
    p.reachable = ms.has_value();
    p.latency_ms = ms;
    return p;
  };
  // The addresses are the ones the probe helper builds from the same ids, so an entry and its
  // result agree on both.
  const MirrorEntry official{"official", "https://official/", ""};
  const MirrorEntry mirror{"npmmirror", "https://npmmirror/", ""};
  const MirrorEntry other{"other", "https://other/", ""};
  // Shares its id with the official entry but not its address, which is why the last check of this
  // test compares the address.
  const MirrorEntry fallback{"official", kOfficialNpmRegistry, ""};
  struct Case {
    std::vector<MirrorEntry> candidates;
    std::vector<MirrorProbe> probes;
    std::string chosen;
  };
  // The margin includes its edge: 190 - 40 = 150 keeps the official registry, 191 - 40 = 151 gives
  // it up. An unreachable official entry has no such advantage and loses even to 900 ms. If
  // nothing answers, the first candidate in the list is taken, not the first probe.
  const Case cases[] = {
      {{official, mirror}, {probe("official", 180), probe("npmmirror", 40)}, "official"},
      {{official, mirror}, {probe("official", 190), probe("npmmirror", 40)}, "official"},
      {{official, mirror}, {probe("official", 191), probe("npmmirror", 40)}, "npmmirror"},
      {{official, mirror}, {probe("official", std::nullopt), probe("npmmirror", 900)}, "npmmirror"},
      {{mirror, official}, {probe("official", std::nullopt), probe("npmmirror", std::nullopt)},
       "npmmirror"},
      {{other, mirror}, {probe("other", 50), probe("npmmirror", 50)}, "other"},  // tie: list order
      {{mirror, other}, {probe("other", 10), probe("npmmirror", 20)}, "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_mirror(c.candidates, c.probes, fallback).id, c.chosen);
  // With no candidates at all the fallback is returned.
  EXPECT_EQ(choose_mirror({}, {}, fallback).url, kOfficialNpmRegistry);
}

TEST(NetTrustedRoots, BuiltInRootsPlusReadableExtraFileOnly) {
  // A loose lower bound, so a changed set of roots doesn't break the test. It also keeps the later
  // comparisons meaningful, since a failed read counts as 0 there.
  size_t built_in = count_pem_certificates(std::string(embedded::public_roots_pem()));
  EXPECT_GT(built_in, 100u);

  // Any one real certificate will do as the extra file: the first built-in root.
  const std::string roots(embedded::public_roots_pem());
  const std::string end_marker = "-----END CERTIFICATE-----\n";
  test::Sandbox box;
  // The cut includes the end marker and its line break, which leaves exactly one whole
  // certificate.
  auto ca = box.write("ca.pem", roots.substr(0, roots.find(end_marker) + end_marker.size())).string();
  auto junk = box.write("junk.pem", "not a certificate").string();
  // The variables are replaced as a whole, so only those a check names can have an effect.
  auto count_with = [&](std::map<std::string, std::string> vars) {
    Env env;
    env.vars = EnvVars(vars.begin(), vars.end());
    auto pem = trusted_roots_pem(env);
    return pem ? count_pem_certificates(*pem) : 0;
  };
  EXPECT_EQ(count_with({}), built_in);
  // The extra certificate is already among the built-in ones, yet the count grows by one: the file
  // is added without looking for duplicates.
  EXPECT_EQ(count_with({{"QUILLMARSH_EXTRA_CA_CERTS", ca}}), built_in + 1);
  EXPECT_EQ(count_with({{"NODE_EXTRA_CA_CERTS", ca}}), built_in + 1);
  // The product's own variable wins, even when it names a file that cannot be used.
  EXPECT_EQ(count_with({{"QUILLMARSH_EXTRA_CA_CERTS", junk}, {"NODE_EXTRA_CA_CERTS", ca}}), built_in);
  // A missing file is no failure; the built-in roots are still returned.
  EXPECT_EQ(count_with({{"QUILLMARSH_EXTRA_CA_CERTS", box.path("missing.pem").string()}}), built_in);
}
