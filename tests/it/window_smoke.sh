#!/usr/bin/env bash
# Starts the real window under Xvfb in a throwaway home; passes when the page
# called get_app_info through the window channel and got its answer, and when a
# diagnostic report went through the real save dialog into the chosen folder.
set -euo pipefail
binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/reports"
env -i PATH=/usr/bin:/bin HOME="$home" USER=ana LANG=en_US.UTF-8 \
  QUILLMARSH_SMOKE_TEST=1 QUILLMARSH_SMOKE_REPORT_DIR="$home/reports" WEBKIT_DISABLE_COMPOSITING_MODE=1 \
  xvfb-run -a "$binary" >"$home/out.log" 2>&1 || { cat "$home/out.log"; exit 1; }
grep "smoke: the page answered get_app_info" "$home/out.log"
grep "smoke: style sheet applied" "$home/out.log"
grep "smoke: report saved through the save dialog to $home/reports/quillmarsh-onboarding-report.md" "$home/out.log"
head -n 1 "$home/reports/quillmarsh-onboarding-report.md" | grep -qx "# Quillmarsh Vidodivazu diagnostic report"
grep -q "^## Config presence (read-only)$" "$home/reports/quillmarsh-onboarding-report.md"
