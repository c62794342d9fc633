#!/usr/bin/env bash
# Reads two tables through tabulon.node and through pxlib alone, side by side
# in one run, and prints the best of three runs of each reader and their
# ratio (the add-on should reach at least 0.6 of pxlib's rate):
#   bench  alpha, short, long, date, number, logical and memo fields, ASCII texts
#   wide   13 fields, Windows-1252 texts beyond ASCII, no memos
#   tabulon/bench/run.sh [records]       (default 200000; run scripts/build.sh first, or set NATIVE_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/../.."
records=${1:-200000}
build=${NATIVE_BUILD_DIR:-$PWD/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "writing two tables of $records records with pxlib..."
start=$(date +%s)
"$build/tabulon-fixtures" bench "$work" "$records"
echo "  done in $(( $(date +%s) - start )) s"

# Each reader prints "<records> <seconds> <bytes>" last (pxlib prints its
# messages on standard output too).
faster() {
  if [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[2] < y[2]) }'; then
    echo "$1"
  else
    echo "$2"
  fi
}

printf "%-8s %-20s %10s %9s %12s %14s\n" "table" "reader" "records" "seconds" "records/s" "bytes read"
for table in bench wide; do
  blob=()
  [ -f "$work/$table.MB" ] && blob=("$work/$table.MB")
  px="" js=""
  for _ in 1 2 3; do
    px=$(faster "$("$build/tabulon-bench-pxlib" "$work/$table.DB" "${blob[@]}" | tail -n 1)" "$px")
    js=$(faster "$(node tabulon/bench/read_addon.js "$build" "$work/$table.DB" | tail -n 1)" "$js")
  done
  awk -v t="$table" -v px="$px" -v js="$js" 'BEGIN {
    split(px, p, " "); split(js, j, " ")
    r1 = p[1] / p[2]; r2 = j[1] / j[2]
    printf "%-8s %-20s %10d %9.3f %12.0f %14d\n", t, "pxlib (C)", p[1], p[2], r1, p[3]
    printf "%-8s %-20s %10d %9.3f %12.0f %14d\n", t, "tabulon.node (JS)", j[1], j[2], r2, j[3]
    printf "%-8s ratio add-on / pxlib: %.2f\n", t, r2 / r1
  }'
done
