// The Linux opener with a fake xdg-open on PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/opener.hpp"
#include "support/sandbox.hpp"

using namespace qv;

TEST(XdgOpener, PassesTheTargetAsOneArgumentAndFailsWithoutXdgOpen) {
  test::Sandbox box;
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The script records its argument count and first argument. "1|" and the unchanged address show
  // that no shell split it at the space or ran the `$(...)`.
  box.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + box.path("opened").string() + "'\n", true);
  setenv("PATH", (box.path("bin").string() + ":" + box.sysbin()).c_str(), 1);

  XdgOpener opener;
  const std::string url = "https://example.com/a b?q=$(touch pwned);x";
  ASSERT_TRUE(opener.open(url));
  // The script may still be running when open() returns, so its file is awaited for up to 100
  // times 20 ms, two seconds.
  for (int i = 0; i < 100 && box.read("opened").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(box.read("opened"), "1|" + url);

  setenv("PATH", box.sysbin().c_str(), 1);
  auto missing = opener.open("https://example.com/");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot open https://example.com/: xdg-open is not installed");
  setenv("PATH", saved.c_str(), 1);
}

TEST(XdgOpener, FailureWithinTheWaitIsReportedWithItsMessage) {
  test::Sandbox box;
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  box.write("bin/xdg-open", "#!/bin/sh\necho 'xdg-open: no method available for opening it' >&2\nexit 3\n", true);
  setenv("PATH", (box.path("bin").string() + ":" + box.sysbin()).c_str(), 1);
  // The query value has the shape of an API key, which must not reach the error text.
  auto failed = XdgOpener().open("https://example.com/?key=sk-" + std::string(30, 'a'));
  // Restored before the assertions, since a failed ASSERT leaves the test at once.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "other");
  EXPECT_NE(failed.error().message().find("xdg-open exited with 3: xdg-open: no method available"), std::string::npos)
      << failed.error().message();
  EXPECT_EQ(failed.error().message().find("sk-aaaa"), std::string::npos) << failed.error().message();
}
