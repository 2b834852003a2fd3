#!/usr/bin/env bash
# Cold start of the window under Xvfb until the page has answered its first
# call (median of 10), the backend's resident memory then, and the interface size.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=build/quillmarsh-onboarding
times=()
for i in $(seq 10); do
  home=$(mktemp -d)
  start=$(date +%s%N)
  env -i PATH=/usr/bin:/bin HOME="$home" LANG=en_US.UTF-8 QUILLMARSH_SMOKE_TEST=1 \
    WEBKIT_DISABLE_COMPOSITING_MODE=1 xvfb-run -a "$binary" >"$home/out.log" 2>&1
  times+=($(( ($(date +%s%N) - start) / 1000000 )))
  line=$(grep "smoke:" "$home/out.log")
  rm -rf "$home"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "window start to first answered call, whole process incl. Xvfb: median ${sorted[5]} ms (runs: ${times[*]})"
echo "last run: ${line#*smoke: }"
echo "interface size: $(du -sb ui/dist | cut -f1) bytes in ui/dist ($(find ui/dist -type f | wc -l) files)"
