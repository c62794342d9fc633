#!/usr/bin/env bash
# Reads a table of alpha, short, long, date, number, logical and memo fields
# through tabulon.node and through pxlib alone, and prints both rates and
# their ratio (the add-on should reach at least half of pxlib's rate).
#   tabulon/bench/run.sh [records]       (default 200000; run scripts/build.sh first, or set NATIVE_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-200000}
build=${NATIVE_BUILD_DIR:-$PWD/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "writing a table of $records records with pxlib..."
start=$(date +%s)
"$build/tabulon-fixtures" bench "$work" "$records"
echo "  done in $(( $(date +%s) - start )) s: $(stat -c %s "$work/bench.DB") bytes, blob file $(stat -c %s "$work/bench.MB") bytes"

# pxlib prints its messages on standard output: the figures are the last line.
read -r n_px s_px b_px < <("$build/tabulon-bench-pxlib" "$work/bench.DB" "$work/bench.MB" | tail -n 1)
read -r n_js s_js b_js < <(node tabulon/bench/read_addon.js "$build" "$work/bench.DB" | tail -n 1)
awk -v n1="$n_px" -v s1="$s_px" -v b1="$b_px" -v n2="$n_js" -v s2="$s_js" -v b2="$b_js" 'BEGIN {
  r1 = n1 / s1; r2 = n2 / s2
  printf "%-22s %10s %9s %12s %14s\n", "reader", "records", "seconds", "records/s", "bytes read"
  printf "%-22s %10d %9.3f %12.0f %14d\n", "pxlib (C)", n1, s1, r1, b1
  printf "%-22s %10d %9.3f %12.0f %14d\n", "tabulon.node (JS)", n2, s2, r2, b2
  printf "ratio add-on / pxlib: %.2f\n", r2 / r1
}'
