// The program in a browser's app window: one-use start codes, when the last page
// has gone, the note a second start reads, and Edge's app mode from the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "shell/app_start.hpp"
#include "shell/app_window.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::shell;
using namespace std::chrono_literals;

// The start-up rules of the app window run here without a browser, and mostly without waiting.
// Codes and page watching take the current time as an argument, so the tests step through minutes
// by adding to a fixed instant. Only the lock test uses a real thread and a real pause, because
// blocking is what it checks. The registry is replaced by a map from key to default value, so the
// search for Edge runs on any platform.
TEST(StartCodes, EachCodeOpensOnceAndOnlyWhileFresh) {
  StartCodes codes;
  const auto t0 = SteadyClock::time_point{} + 1h;
  const std::string first = codes.issue(t0);
  const std::string second = codes.issue(t0);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_NE(first, second);
  EXPECT_FALSE(codes.redeem("", t0));
  EXPECT_FALSE(codes.redeem(first.substr(1), t0));
  // A wrong code of the right length: the first character is swapped for "b" if it was "a", else
  // for "a", so it always differs. The next line shows that failed tries do not use up the real
  // code.
  EXPECT_FALSE(codes.redeem(std::string(first).replace(0, 1, first[0] == 'a' ? "b" : "a"), t0));
  EXPECT_TRUE(codes.redeem(first, t0 + 1s));
  EXPECT_FALSE(codes.redeem(first, t0 + 2s)) << "a spent code opens nothing";
  // The lifetime's end is exclusive: at exactly kLifetime the code is already refused. Asking
  // again with an earlier time also fails, so expiry is final and not merely a comparison with the
  // time given.
  EXPECT_FALSE(codes.redeem(second, t0 + StartCodes::kLifetime)) << "an expired code opens nothing";
  EXPECT_FALSE(codes.redeem(second, t0 + 1s)) << "nor does it come back";

  // Too many waiting: the oldest goes.
  std::vector<std::string> waiting;
  // The <= issues one code more than kMaxWaiting, so the first of this batch is pushed out while
  // the newest still works.
  for (size_t i = 0; i <= StartCodes::kMaxWaiting; ++i) waiting.push_back(codes.issue(t0));
  EXPECT_FALSE(codes.redeem(waiting.front(), t0));
  EXPECT_TRUE(codes.redeem(waiting.back(), t0));
}

TEST(PageWatch, EndsAfterTheGraceOnceThePagesHaveGoneOrWhenNoneCame) {
  const auto t0 = SteadyClock::time_point{} + 1h;
  // One look at the pages: the offset from t0, how many are open now, how many have ever come, and
  // whether the watch should end at that moment.
  struct Step {
    std::chrono::milliseconds at;
    size_t open_pages;
    size_t pages_ever;
    bool ends;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // The grace runs from the last look that saw a page, not from the first that missed it: seen at
  // 1s and gone at 2s, the watch ends at 11s with a 10s grace. A rise in pages_ever counts as a
  // sighting even with no page open, which is how a visit between two looks starts the grace
  // instead of leaving the 60s first wait running.
  const std::vector<Case> cases = {
      {"no page yet, within the first wait", {{0ms, 0, 0, false}, {59s, 0, 0, false}}},
      {"no page came at all", {{0ms, 0, 0, false}, {60s, 0, 0, true}}},
      {"a page is open", {{1s, 1, 1, false}, {10min, 1, 1, false}}},
      {"the page left, within the grace", {{1s, 1, 1, false}, {2s, 0, 1, false}, {5s, 0, 1, false}}},
      {"the page left for the whole grace", {{1s, 1, 1, false}, {2s, 0, 1, false}, {11s, 0, 1, true}}},
      {"a reload: gone and back within the grace", {{1s, 1, 1, false}, {2s, 0, 1, false}, {4s, 1, 1, false}, {13s, 1, 1, false}}},
      {"a page that came and went between two looks", {{0ms, 0, 0, false}, {1s, 0, 1, false}, {10s, 0, 1, false}, {11s, 0, 1, true}}},
      {"the grace counts from the last sight of a page", {{1s, 1, 1, false}, {9s, 1, 1, false}, {10s, 0, 1, false}, {18s, 0, 1, false}, {19s, 0, 1, true}}},
  };
  for (const auto& c : cases) {
    PageWatch watch(10s, 60s, t0);
    for (const auto& step : c.steps) {
      // The counts are reported before the question is asked for the same instant, so the answer
      // takes this step's pages into account.
      watch.observe(step.open_pages, step.pages_ever, t0 + step.at);
      EXPECT_EQ(watch.should_end(t0 + step.at), step.ends) << c.what << " at " << step.at.count() << " ms";
    }
  }
}

TEST(BridgeNote, WrittenAndReadBackAndBrokenNotesAreNone) {
  const BridgeNote bridge{43210, std::string(64, 'f')};
  EXPECT_EQ(parse_bridge_note(bridge_note_text(bridge)), bridge);
  // A note is accepted only with a whole-number port from 1 to 65535 and a token that is not
  // empty. A port given as text or with a fraction is refused, not converted.
  for (const char* broken : {"", "{", "[]", R"({"port": 43210})", R"({"token": "t"})", R"({"port": 0, "token": "t"})",
                             R"({"port": 70000, "token": "t"})", R"({"port": "43210", "token": "t"})",
                             R"({"port": 43210, "token": ""})", R"({"port": 43210.5, "token": "t"})"})
    EXPECT_FALSE(parse_bridge_note(broken)) << broken;
  // Without a cache folder there is no place for the note, and the empty result says so instead of
  // naming a file in the current folder.
  EXPECT_EQ(bridge_note_file(""), "");
}

// Building a StartLock blocks until the lock is free, and destroying it lets the next one in. Two
// locks on the same folder exclude each other even within one process.
TEST(StartLock, ASecondStartWaitsUntilTheFirstHasNotedItsBridge) {
  test::Sandbox box;
  const std::string cache_dir = box.path("cache").string();
  // Held by pointer so that it can be released at a chosen point below instead of at the end of
  // the test.
  auto first = std::make_unique<StartLock>(cache_dir);
  std::atomic<bool> second_in{false};
  std::thread second([&] {
    StartLock lock(cache_dir);
    second_in = true;
  });
  // Gives the second thread time to reach the lock. If the thread starts late, the check below
  // passes too easily, but it cannot fail by chance.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(second_in) << "the second start went ahead while the first held the lock";
  // The lock must go before the join: the other thread waits for it, so joining first would hang
  // the test.
  first.reset();
  second.join();
  EXPECT_TRUE(second_in);
}

namespace {

// Answers only for a key's default value, which is asked for with an empty name. A named value or
// an unknown key gives nullopt, as if the entry did not exist.
class AppPathsRegistry : public RegistryReader {
 public:
  std::map<std::string, std::string> defaults;  // by key
  std::optional<std::string> value(const std::string& key, const std::string& name) override {
    auto it = defaults.find(key);
    if (!name.empty() || it == defaults.end()) return std::nullopt;
    return it->second;
  }
};

const std::string kUserKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
const std::string kMachineKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
const std::string kMachine32Key =
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";
const std::string kEdge = "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";

}  // namespace

// Quotes around the path are removed, and the file name must be msedge.exe in whatever letter
// case, while the spelling found is returned unchanged. An unusable user entry does not end the
// search; the machine's entry is tried next.
TEST(AppWindow, EdgeFromItsAppPathsEntry) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> defaults;
    std::optional<std::string> edge;
  };
  const std::vector<Case> cases = {
      {"the machine's entry", {{kMachineKey, kEdge}}, kEdge},
      {"quoted", {{kMachineKey, "\"" + kEdge + "\""}}, kEdge},
      {"the 32-bit view's entry", {{kMachine32Key, kEdge}}, kEdge},
      {"the user's entry first", {{kUserKey, "D:\\Edge\\msedge.exe"}, {kMachineKey, kEdge}}, "D:\\Edge\\msedge.exe"},
      {"case as the installer wrote it", {{kMachineKey, "C:\\EDGE\\MSEDGE.EXE"}}, "C:\\EDGE\\MSEDGE.EXE"},
      {"an entry naming another program is passed over", {{kUserKey, "C:\\x\\other.exe"}, {kMachineKey, kEdge}}, kEdge},
      {"no entry", {}, std::nullopt},
      {"an empty entry", {{kMachineKey, ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    AppPathsRegistry registry;
    registry.defaults = c.defaults;
    EXPECT_EQ(find_edge(registry), c.edge) << c.what;
  }
}

// The separate profile folder matters because Edge started on a profile already in use hands the
// address to the running browser, and the new process would not live as long as its window.
TEST(AppWindow, EdgeOpensTheAddressAsAnAppWithAProfileOfItsOwn) {
  EXPECT_EQ(edge_app_arguments("http://127.0.0.1:5000/?start=abc", "C:\\Users\\ana\\AppData\\Local\\x\\app-window"),
            (std::vector<std::string>{"--app=http://127.0.0.1:5000/?start=abc",
                                      "--user-data-dir=C:\\Users\\ana\\AppData\\Local\\x\\app-window",
                                      "--no-first-run", "--no-default-browser-check"}));
  AppPaths paths;
  EXPECT_EQ(app_window_profile_dir(paths), "");
  // A folder of its own inside the local cache folder (joined with this build's separator).
  paths.cache_dir = "/home/ana/.cache/com.quillmarsh.vidodivazu";
  const std::string profile = app_window_profile_dir(paths);
  // A rfind that may match only at position 0 is a starts-with test. The next line skips one
  // character after it, so either path separator passes.
  EXPECT_EQ(profile.rfind(paths.cache_dir, 0), 0u) << profile;
  EXPECT_EQ(profile.substr(paths.cache_dir.size() + 1), "app-window") << profile;
}
