// Whether a program takes a URL scheme's links: each platform's register, as a value.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/scheme_handler.hpp"

using namespace qv;

namespace {

// Registry values by "key|name"; the empty name is a key's default value.
class FakeRegistry : public RegistryReader {
 public:
  // A default value is stored under its key with a closing bar and nothing after it, as in
  // "HKCR\ccswitch\shell\open\command|".
  std::map<std::string, std::string> values;
  std::optional<std::string> value(const std::string& key, const std::string& name) override {
    // A missing value and an empty one must stay apart: "URL Protocol" marks a link scheme by
    // being there, even when its text is empty.
    auto it = values.find(key + "|" + name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

// Holds every platform's register at once, so a test can fill them all and see which one a
// platform asks.
struct FakeSources : SchemeHandlerSources {
  std::map<std::string, std::string> desktop;
  std::map<std::string, std::string> launch_services;
  std::set<std::string> existing;
  // Not owned: the registry has to outlive this object. Null stands for a build without a
  // registry.
  FakeRegistry* classes = nullptr;
  // A scheme without an entry yields an empty text, which the lookup has to read as no handler.
  std::string desktop_default(const std::string& scheme) override { return desktop[scheme]; }
  std::string launch_services_default(const std::string& scheme) override { return launch_services[scheme]; }
  bool exists(const std::string& path) override { return existing.count(path) > 0; }
  RegistryReader* registry() override { return classes; }
};

// Turns the result into plain text, so that finding nothing can stand in a table like any other
// answer.
std::string found(Platform platform, FakeSources& sources, const std::string& scheme = "ccswitch") {
  auto handler = find_scheme_handler(platform, scheme, sources);
  return handler ? handler->program : "(none)";
}

}  // namespace

TEST(SchemeHandler, WindowsUrlProtocolKeys) {
  // The user's own classes are asked before the merged view below, which answers when this key is
  // absent or has no usable command.
  const std::string user = "HKCU\\Software\\Classes\\ccswitch";
  const std::string merged = "HKCR\\ccswitch";
  // The path holds a blank, so the program must be read up to the closing quote. The unquoted
  // commands in the table end at their first blank instead, which drops the %1.
  const std::string command = R"("C:\Users\ana\AppData\Local\CC Switch\cc-switch.exe" "%1")";
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    const char* program;
  };
  const std::vector<Case> cases = {
      {"nothing registered", {}, "(none)"},
      {"the user's own protocol key",
       {{user + "|URL Protocol", ""}, {user + "\\shell\\open\\command|", command}},
       R"(C:\Users\ana\AppData\Local\CC Switch\cc-switch.exe)"},
      {"a machine-wide one, seen through HKCR",
       {{merged + "|URL Protocol", ""}, {merged + "\\shell\\open\\command|", "C:\\cc\\cc-switch.exe %1"}},
       "C:\\cc\\cc-switch.exe"},
      // A class without the "URL Protocol" value is a file type, not a link scheme.
      {"a class without URL Protocol", {{user + "\\shell\\open\\command|", command}}, "(none)"},
      {"a protocol without a command", {{user + "|URL Protocol", ""}}, "(none)"},
      {"a protocol with a blank command", {{user + "|URL Protocol", ""}, {user + "\\shell\\open\\command|", "  "}}, "(none)"},
      {"a broken user key falls through to the machine's",
       {{user + "|URL Protocol", ""}, {merged + "|URL Protocol", ""}, {merged + "\\shell\\open\\command|", "C:\\cc\\cc-switch.exe %1"}},
       "C:\\cc\\cc-switch.exe"},
  };
  for (const auto& c : cases) {
    // A fresh registry for each case, so no value is left over from the one before. It is declared
    // ahead of the sources that point to it and so outlives them.
    FakeRegistry registry;
    registry.values = c.values;
    FakeSources sources;
    sources.classes = &registry;
    EXPECT_EQ(found(Platform::windows, sources), c.program) << c.name;
  }
  // Without a registry (this build) nothing is known.
  FakeSources none;
  EXPECT_EQ(found(Platform::windows, none), "(none)");
}

TEST(SchemeHandler, EachPlatformAsksItsOwnRegister) {
  FakeSources sources;
  sources.desktop["ccswitch"] = "cc-switch.desktop";
  sources.launch_services["ccswitch"] = "/Applications/CC Switch.app";
  // The copy in the Trash exists as well, so its refusal below can only come from where it lies;
  // Gone.app is not listed and fails for being absent.
  sources.existing = {"/Applications/CC Switch.app", "/Users/ana/.Trash/CC Switch.app"};
  EXPECT_EQ(found(Platform::linux, sources), "cc-switch.desktop");
  EXPECT_EQ(found(Platform::macos, sources), "/Applications/CC Switch.app");
  // One platform's answer is never taken for another's.
  EXPECT_EQ(found(Platform::windows, sources), "(none)");
  EXPECT_EQ(found(Platform::unknown, sources), "(none)");
  // The register is the right one, but it has no entry for this scheme.
  EXPECT_EQ(found(Platform::linux, sources, "vscode"), "(none)");

  // LaunchServices remembers applications in the Trash, and ones deleted since.
  sources.launch_services["ccswitch"] = "/Users/ana/.Trash/CC Switch.app";
  EXPECT_EQ(found(Platform::macos, sources), "(none)");
  sources.launch_services["ccswitch"] = "/Applications/Gone.app";
  EXPECT_EQ(found(Platform::macos, sources), "(none)");
}

TEST(SchemeHandler, OnlySchemeNamesAreLookedUp) {
  // A scheme name starts with a letter, followed by letters, digits, plus, minus or dot.
  for (const char* name : {"ccswitch", "x-foo+bar.v2", "A1"}) EXPECT_TRUE(is_scheme_name(name)) << name;
  // Blanks, colons, slashes and line breaks could change the meaning of a registry key or a query
  // built from the name.
  for (const char* name : {"", "1abc", "cc switch", "cc:switch", "../x", "x/y", "cc\nswitch"})
    EXPECT_FALSE(is_scheme_name(name)) << name;
  FakeSources sources;
  // The register does hold an answer under the bad name, so "(none)" proves that the name itself
  // is refused and not merely unknown.
  sources.desktop["cc switch"] = "evil.desktop";
  EXPECT_EQ(found(Platform::linux, sources, "cc switch"), "(none)");
}
