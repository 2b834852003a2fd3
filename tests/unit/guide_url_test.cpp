// The URL parser against the WHATWG URL Standard's behaviour for absolute URLs.
#include <gtest/gtest.h>

#include "net/url.hpp"
#include "support/wine_gaps.hpp"

using namespace qv;

namespace {

struct Case {
  const char* input;
  const char* href;  // nullptr: the standard reports failure
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    auto url = parse_url(c.input);
    if (c.href == nullptr) {
      EXPECT_FALSE(url) << "input: " << c.input << " parsed as " << url->href();
    } else if (!url) {
      ADD_FAILURE() << "input: " << c.input << " failed, expected " << c.href;
    } else {
      EXPECT_EQ(url->href(), c.href) << "input: " << c.input;
    }
  }
}

}  // namespace

TEST(GuideUrl, SchemeHostPortAndStripping) {
  expect_cases({
      {"https://EXAMPLE.com/", "https://example.com/"},
      {"HTTPS://example.com:443/a", "https://example.com/a"},
      {"http://example.com:80", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"http://example.com:/", "http://example.com/"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://example.com:80/", "https://example.com:80/"},
      {"  \t https://exa\tmple.com/a\nb\r \x01", "https://example.com/ab"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http:example.com/x", "http://example.com/x"},
      {"https:///example.com", "https://example.com/"},
      {"http://example.com./", "http://example.com./"},
      {"http://h#", "http://h/#"},
      {"http://h?", "http://h/?"},
      {"http://h/?a#b#c", "http://h/?a#b#c"},
      {"http://h:65535", "http://h:65535/"},
  });
}

TEST(GuideUrl, Credentials) {
  expect_cases({
      {"https://user:secret@host/", "https://user:secret@host/"},
      {"https://us@er:p@ss@host", "https://us%40er:p%40ss@host/"},
      {"https://a:b:c@host", "https://a:b%3Ac@host/"},
      {"https://user:pa ss@host/", "https://user:pa%20ss@host/"},
      {"https://:@host/", "https://host/"},
      {"https://u:@host/", "https://u@host/"},
      {"https://:p@host/", "https://:p@host/"},
      {"https://@host", "https://host/"},
  });
}

TEST(GuideUrl, PathsQueriesAndFragments) {
  expect_cases({
      {"http://example.com/a/./b/../c", "http://example.com/a/c"},
      {"http://example.com/a/%2e%2E/b", "http://example.com/b"},
      {"http://example.com/a/.%2e", "http://example.com/"},
      {"http://example.com/..", "http://example.com/"},
      {"http://example.com/../../x", "http://example.com/x"},
      {"http://example.com/a/.", "http://example.com/a/"},
      {"http://example.com/foo/%2e", "http://example.com/foo/"},
      {"http://example.com/a/..?q", "http://example.com/?q"},
      {"http://example.com//a//", "http://example.com//a//"},
      {"http://example.com/a b?c d#e f", "http://example.com/a%20b?c%20d#e%20f"},
      {"http://example.com/\"<>`{}^?\"'<>`#\"<>`",
       "http://example.com/%22%3C%3E%60%7B%7D%5E?%22%27%3C%3E`#%22%3C%3E%60"},
      {"http://example.com/\xC3\xBC?\xC3\xBC#\xC3\xBC", "http://example.com/%C3%BC?%C3%BC#%C3%BC"},
      {"http://example.com/%zz%41%", "http://example.com/%zz%41%"},
      {"http://example.com/a\\b?c\\d", "http://example.com/a/b?c\\d"},
      {"http://example.com/\xFF", "http://example.com/%EF%BF%BD"},
  });
}

TEST(GuideUrl, Ipv4Hosts) {
  expect_cases({
      {"http://192.168.0.1/", "http://192.168.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://3232235521/", "http://192.168.0.1/"},
      {"http://1.2.3/", "http://1.2.0.3/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://0xffffffff/", "http://255.255.255.255/"},
      {"http://%30%78%37%66.1/", "http://127.0.0.1/"},
      {"http://1.2.3.4.5/", nullptr},
      {"http://256.0.0.1/", nullptr},
      {"http://1.2.3.256/", nullptr},
      {"http://1.2.65536/", nullptr},
      {"http://1.2.65535/", "http://1.2.255.255/"},
      {"http://0x100000000/", nullptr},
      {"http://1.2.3.09/", nullptr},
      {"http://foo.09/", nullptr},
      {"http://foo.0x4/", nullptr},
      {"http://99999999999999999999999/", nullptr},
      {"http://1..2/", nullptr},
  });
}

TEST(GuideUrl, Ipv6Hosts) {
  expect_cases({
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
      {"http://[1:2:3:4:5:6:7:0]/", "http://[1:2:3:4:5:6:7:0]/"},
      {"http://[::]/", "http://[::]/"},
      {"http://[2001:DB8::1]/", "http://[2001:db8::1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[::1/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[:1]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      {"http://[::127.0.0.01]/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[1:2:3:4:5:6:7]/", nullptr},
      {"http://[12345::]/", nullptr},
      {"http://[www.example.com]/", nullptr},
      {"http://[::1]x/", nullptr},
  });
}

// ASCII names without Punycode labels are only lower-cased; everything else
// goes through UTS #46 (ICU; icu.dll on Windows).
TEST(GuideUrl, DomainsToAscii) {
  expect_cases({
      {"http://%65xample.com/", "http://example.com/"},
      {"http://a..b/", "http://a..b/"},
      {"http://-foo-.com/", "http://-foo-.com/"},
      {"http://ab--cd.com/", "http://ab--cd.com/"},
      {"http://a_b.com/", "http://a_b.com/"},
  });
}

TEST(GuideUrl, InternationalDomainsToAscii) {
  QV_SKIP_WITHOUT(icu_dll);
  expect_cases({
      {"http://B\xC3\xBC" "cher.example/", "http://xn--bcher-kva.example/"},
      {"http://XN--BCHER-KVA.example/", "http://xn--bcher-kva.example/"},
      {"http://\xEF\xBC\xA5\xEF\xBC\xB8.com/", "http://ex.com/"},  // full-width letters
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},             // non-transitional
      {"http://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/", "http://xn--fsqu00a.xn--0zwm56d/"},
      {"http://a\xE3\x80\x82" "b/", "http://a.b/"},  // ideographic full stop
      {"http://xn--a.com/", nullptr},                    // invalid Punycode
      {"http://\xC2\xAD/", nullptr},                     // maps to nothing
      {"http://a\xE2\x80\x8D" "b/", nullptr},            // joiner outside its context
      {"http://\xD7\x90" "b.com/", nullptr},             // right-to-left label with a letter
      {"http://example.com\xEF\xBC\x83/", nullptr},      // full-width "#"
      {"http://a\xC2\xA0" "b/", nullptr},                // no-break space maps to space
      {"http://%ff/", nullptr},
  });
}

TEST(GuideUrl, Failures) {
  expect_cases({
      {"", nullptr},
      {"   ", nullptr},
      {"example.com", nullptr},
      {"//example.com/", nullptr},
      {"/v1", nullptr},
      {"1http://x", nullptr},
      {"http:", nullptr},
      {"http://", nullptr},
      {"http:///", nullptr},
      {"https://u@", nullptr},
      {"https://u:p@/x", nullptr},
      {"https://a@b@/", nullptr},
      {"http://exa mple.com/", nullptr},
      {"http://exa<mple.com", nullptr},
      {"http://exa^mple.com", nullptr},
      {"http://ex%ample.com", nullptr},
      {"http://a%25b/", nullptr},
      {"http://a%00b/", nullptr},
      {"http://a%20b/", nullptr},
      {"http://h:65536/", nullptr},
      {"http://h:8a/", nullptr},
      {"http://h:-1/", nullptr},
      {"http://h:1:2/", nullptr},
      {"http://:80/", nullptr},
      {"foo://ho st/", nullptr},
      {"foo://a:b:c", nullptr},
      {"foo://u@/", nullptr},
      {"file://h:80/", nullptr},
  });
}

TEST(GuideUrl, OtherSchemes) {
  expect_cases({
      {"mailto:User@Example.COM", "mailto:User@Example.COM"},
      {"JavaScript:alert(1)", "javascript:alert(1)"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"urn:a b ?q", "urn:a b%20?q"},
      {"foo://User@Host:21/a?b'#c", "foo://User@Host:21/a?b'#c"},
      {"foo://host", "foo://host"},
      {"foo://", "foo://"},
      {"foo:/a/../b", "foo:/b"},
      {"foo:/.//p", "foo:/.//p"},
      {"sc://\xC3\xB1.test/", "sc://%C3%B1.test/"},
      {"sc://h\\x/", nullptr},
      {"wss://h:443/", "wss://h/"},
      {"ftp://h:21/", "ftp://h/"},
      {"file:///C:/x", "file:///C:/x"},
      {"file://localhost/etc", "file:///etc"},
      {"file:c:\\foo", "file:///c:/foo"},
      {"file://C|/x/../..", "file:///C:/"},
      {"file:", "file:///"},
  });
}

TEST(GuideUrl, ComponentsAreKeptApart) {
  auto url = parse_url("https://u:p@H.example:8443/a/b?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "u");
  EXPECT_EQ(url->password, "p");
  EXPECT_EQ(url->host, "h.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->pathname(), "/a/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_TRUE(url->special());
  EXPECT_FALSE(url->opaque_path);
}

TEST(GuideUrl, LongInternationalHostsMatchShortOnes) {
  QV_SKIP_WITHOUT(icu_dll);
  auto repeat = [](const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string rtl = "\xD7\x90";  // U+05D0, a right-to-left label
  struct LongCase {
    std::string host;
    std::optional<std::string> ascii;
  };
  for (int n : {1, 2000}) {
    for (const auto& c : std::vector<LongCase>{
             {repeat("b\xC3\xBC" "cher.", n) + "example", repeat("xn--bcher-kva.", n) + "example"},
             {repeat("a.", n) + "1a." + repeat("b\xC3\xBC.", n) + "com", repeat("a.", n) + "1a." + repeat("xn--b-eha.", n) + "com"},
             {rtl + "." + repeat("a.", n) + "b\xC3\xBC", "xn--4db." + repeat("a.", n) + "xn--b-eha"},
             // In a name with a right-to-left label, a label may not start with a digit.
             {rtl + "." + repeat("a.", n) + "1a." + repeat("b\xC3\xBC.", n), std::nullopt},
             {repeat("b\xC3\xBC.", n) + "1a." + repeat("a.", n) + rtl, std::nullopt},
         }) {
      auto url = parse_url("https://" + c.host + "/");
      if (!c.ascii) {
        EXPECT_FALSE(url) << n;
      } else {
        ASSERT_TRUE(url) << n;
        EXPECT_TRUE(url->host == *c.ascii) << n << ": " << url->host->substr(0, 80);
      }
    }
  }
}
