#!/usr/bin/env bash
# `quillmarsh-onboarding redact` against another redaction filter on the same log,
# whole process against whole process, alternating the two (this machine is
# noisy: read the ratio). The other filter gets our rules through a rules file
# (pattern TAB replacement per line) as its first argument.
#   bench/redact_vs_peer.sh PEER_BINARY LOG_FILE [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
peer=$1 log=$2 runs=${3:-7}
ours=build/quillmarsh-onboarding
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$ours" redact --rules >"$work/rules.tsv"

"$ours" redact <"$log" >"$work/ours.out"
"$peer" "$work/rules.tsv" <"$log" >"$work/peer.out"
if cmp -s "$work/ours.out" "$work/peer.out"; then echo "outputs: byte-identical"; else echo "outputs DIFFER"; exit 1; fi

measure() {  # prints "seconds peak_kib"
  /usr/bin/time -f "%e %M" -o "$work/t" "$@" <"$log" >/dev/null
  cat "$work/t"
}
ours_t=() peer_t=() ours_m=() peer_m=()
for _ in $(seq "$runs"); do
  read -r t m < <(measure "$ours" redact); ours_t+=("$t"); ours_m+=("$m")
  read -r t m < <(measure "$peer" "$work/rules.tsv"); peer_t+=("$t"); peer_m+=("$m")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "${ours_t[@]}") mp=$(median "${peer_t[@]}")
echo "input: $(stat -c %s "$log") bytes, $runs runs each"
echo "ours: median $mo s, peak $(median "${ours_m[@]}") KiB"
echo "peer: median $mp s, peak $(median "${peer_m[@]}") KiB"
awk -v a="$mo" -v b="$mp" 'BEGIN { printf "time ratio ours/peer: %.2f\n", a / b }'
