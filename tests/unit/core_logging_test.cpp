// What the log does to the lines it is given: one entry is one line, and a
// warning repeated at will cannot flood the file.
#include <gtest/gtest.h>

#include <sstream>

#include "core/logging.hpp"
#include "support/sandbox.hpp"

using namespace qv;

TEST(Logging, ControlCharactersAreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"evil\nname", "evil\\nname"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0bell\x07" "esc\x1b[31m del\x7f", 22), "nul\\x00bell\\x07esc\\x1B[31m del\\x7F"},
      {"nel\xC2\x85 csi\xC2\x9B ok\xC2\xA0", "nel\\u0085 csi\\u009B ok\xC2\xA0"},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9 dash\xE2\x80\x94", "ls\\u2028ps\\u2029 dash\xE2\x80\x94"},
      {"中文 plain", "中文 plain"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(log::escape_controls(text), expected) << text;
}

TEST(Logging, FileHoldsOneLineAnEntryAndFewRepeats) {
  test::Sandbox box;
  const std::string file = log::init({.log_dir = box.path("logs").string(), .console = log::ConsoleStream::none});
  ASSERT_FALSE(file.empty());
  auto logger = log::get("install");
  logger->info("release asset {}", "evil\n2026-01-01T00:00:00.000Z error forged: line");
  // Another local user knocking 5,000 times: a warning each, its port changing.
  for (int i = 0; i < 5000; ++i) log::get("shell")->warn("bridge: refused a connection of uid 1001 port {}", 40000 + i);
  logger->warn("a different warning");
  logger->flush();
  log::get("shell")->flush();

  std::istringstream lines(test::read_file(file));
  size_t total = 0, refused = 0;
  bool forged = false;
  for (std::string line; std::getline(lines, line);) {
    ++total;
    if (line.find("refused a connection") != std::string::npos) ++refused;
    if (line.rfind("2026-01-01T00:00:00.000Z", 0) == 0) forged = true;
  }
  EXPECT_FALSE(forged) << "a logged text started a line of its own";
  EXPECT_EQ(refused, 10u);
  EXPECT_EQ(total, 12u);
  log::init({});
}
