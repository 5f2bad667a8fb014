#!/usr/bin/env bash
# One libFuzzer target for a fixed time over a seed corpus copied into a temporary directory (never
# into the repository); a CTest test of the fuzz build (label fuzz).
#
#   fuzz/run_fuzzer.sh FUZZER SECONDS FINDINGS_DIR SEED...
#
# SEED: files or directories (their regular files up to two levels down, under 3 MB; those absent
# are passed over). Fails on the first finding; its input is kept in FINDINGS_DIR. A timeout counts
# only when the input is slow again run alone: a loaded machine is no finding.
set -euo pipefail
fuzzer=$1 seconds=$2 findings=$3
shift 3
name=$(basename "$fuzzer")

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for source in "$@"; do
  [ -e "$source" ] || continue
  find "$source" -maxdepth 2 -type f -size -3M -exec cp -t "$corpus" {} + 2>/dev/null || true
done
[ -n "$(ls "$corpus")" ] || { echo "$name: no seed files in $*"; exit 1; }

mkdir -p "$findings"
before=$(ls "$findings" | sort)
log="$findings/../$name.log"
if "$fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" >"$log" 2>&1; then
  echo "$name: $(ls "$corpus" | wc -l) seeds, ${seconds} s"
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log" || true
  exit 0
fi

reproduces() {  # reruns one saved input alone
  "$fuzzer" -timeout=5 -rss_limit_mb=1024 "$1" >/dev/null 2>&1 && return 1 || return 0
}
real=0
for artifact in $(comm -13 <(echo "$before") <(ls "$findings" | sort)); do
  if [[ $artifact != "$name-timeout-"* ]] || reproduces "$findings/$artifact"; then
    real=1
    echo "finding: $findings/$artifact"
  else
    echo "timeout did not reproduce when run alone (machine load?): $findings/$artifact"
  fi
done
if [ $real = 1 ] || ! grep -q "SUMMARY: libFuzzer: timeout" "$log"; then
  echo "$name found a problem; see $log"
  tail -n 40 "$log"
  exit 1
fi
