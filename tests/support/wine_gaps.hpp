#pragma once
// The Windows pieces Wine does not have. The Windows tests run under Wine; a
// test that needs one of these keeps its fake (or skips with this reason),
// and on a real Windows machine it finds the real one. This is the one list;
// the walk through the wizard under Wine keeps the stand-ins it needs (msiexec,
// and Node.js, which cannot run without it) in ui/e2e/windows/wineGaps.ts.
//   icu_dll     Windows 10 1903+ ships ICU as icu.dll (non-ASCII host names)
//   msiexec     the Windows Installer that runs Node.js's .msi
//   powershell  PowerShell, for the toolkit's scripts and the execution policy
//   appx        Appx packages and the Microsoft Store (the Codex app)
//   webview2    the WebView2 runtime for the app window
//   tcp_owner   the owning process of a listening socket in the TCP table (Wine
//               answers 0), by which a second start checks that the running
//               bridge's port is still its own user's before asking it
//   edge        Microsoft Edge, whose app mode shows the window today: the start's
//               test registers a stand-in browser in Edge's App Paths entry
//               (tests/windows.cmake, tests/support/stand-in-browser.mjs)
#include <string>

namespace qv::test {

enum class WindowsPiece { icu_dll, msiexec, powershell, appx, webview2, tcp_owner };

// True when this run lacks the piece: always false off Windows, where the
// tests that need it do not depend on it.
bool windows_piece_missing(WindowsPiece piece);
std::string windows_piece_name(WindowsPiece piece);

}  // namespace qv::test

#define QV_SKIP_WITHOUT(piece)                                                                       \
  if (::qv::test::windows_piece_missing(::qv::test::WindowsPiece::piece))                           \
  GTEST_SKIP() << "this Windows run has no " << ::qv::test::windows_piece_name(::qv::test::WindowsPiece::piece)
