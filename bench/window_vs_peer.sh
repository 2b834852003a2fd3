#!/usr/bin/env bash
# Cold start of the window against a bare WebKitGTK window on the same interface
# files, alternating the two under Xvfb (this machine is noisy: read the ratios).
#   ours: process start → the page's first answered call (the smoke-test line)
#   peer: its own start → load finished, on file://…/ui/dist/index.html
# and each one's peak resident memory (the window process, not WebKit's helpers).
#   bench/window_vs_peer.sh PEER_BINARY [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
peer=$1 runs=${2:-10}
ours=${QV_BINARY:-build/quillmarsh-onboarding}
page="file://$PWD/ui/dist/index.html"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run HOME command...; leaves the output in $work/out and peak KiB in $work/mem
  local home=$1; shift
  env -i PATH=/usr/bin:/bin HOME="$home" LANG=en_US.UTF-8 WEBKIT_DISABLE_COMPOSITING_MODE=1 "$@" \
    xvfb-run -a /usr/bin/time -f "%M" -o "$work/mem" "${command[@]}" >"$work/out" 2>&1 || true
}
ours_ms=() peer_ms=() ours_kib=() peer_kib=()
for _ in $(seq "$runs"); do
  home=$(mktemp -d -p "$work")
  command=("$ours"); run "$home" QUILLMARSH_SMOKE_TEST=1
  ours_ms+=("$(grep -o '([0-9]* ms after start' "$work/out" | grep -o '[0-9]*')")
  ours_kib+=("$(tail -1 "$work/mem")")
  command=("$peer" "$page"); run "$home"
  peer_ms+=("$(grep -o 'load-finished [0-9.]*' "$work/out" | grep -o '[0-9.]*$')")
  peer_kib+=("$(tail -1 "$work/mem")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours_ms[@]}") mp=$(median "${peer_ms[@]}")
ro=$(median "${ours_kib[@]}") rp=$(median "${peer_kib[@]}")
echo "start (ms), $runs runs each: ours ${ours_ms[*]} | peer ${peer_ms[*]}"
echo "median start: ours $mo ms, peer $mp ms, ratio $(awk -v a="$mo" -v b="$mp" 'BEGIN {printf "%.2f", a / b}')"
echo "median peak RSS: ours $ro KiB, peer $rp KiB, ratio $(awk -v a="$ro" -v b="$rp" 'BEGIN {printf "%.2f", a / b}')"
