#!/usr/bin/env bash
# orvane --csv on one generated tree against the size walk alone
# (orvane_size), du -sb and gdu, warm cache, the tools taken in turn in
# every round so that a load that comes and goes meets each of them alike.
#
#   bench/run_csv.sh [--files N] [--runs R]
#
# The tree is the one bench/run_walk.sh makes (N files, default 1000000,
# under $ORVANE_BENCH_DIR, default /var/tmp/orvane-bench), made here if it
# is not there yet. Prints median wall times, peak memory, the load average
# before and after, and checks that the CSV's byte total is the walk's.
set -euo pipefail

# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
files=1000000
runs=7
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--runs R]" >&2; exit 2 ;;
  esac
done

"$root/scripts/deps"
build_targets orvane orvane_size orvane_make_tree
orvane=$build/app/orvane
size_cmd=$build/bench/orvane_size

files_tree "$files"
expected=$(field total_bytes)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# measure KEY CMD...: one timed run; appends wall seconds and peak KiB.
measure() {
  local key=$1
  shift
  local start
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err" || true
  seconds_since "$start" >>"$tmp/$key.wall"
  tail -n 1 "$tmp/rss" >>"$tmp/$key.rss"
}

keys=(csv size du gdu)
run_key() {
  case "$1" in
    csv) measure csv "$orvane" --csv "$tmp/list.csv" "$tree" ;;
    size) measure size "$size_cmd" "$tree" ;;
    du) measure du du -sb "$tree" ;;
    gdu) measure gdu gdu -n -s -a -p --no-prefix "$tree" ;;
  esac
}
label() {
  case "$1" in
    csv) echo "orvane --csv" ;;
    size) echo "orvane_size" ;;
    du) echo "du -sb" ;;
    gdu) echo "gdu -n -s -a" ;;
  esac
}

echo "Tree $tree: $(field files) files in $(field folders) folders"
echo "Machine: $(nproc) cores (nproc), $(uname -sr); load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$orvane" --csv "$tmp/list.csv" "$tree"  # warms the cache
du -sb "$tree" >/dev/null
for ((r = 1; r <= runs; r++)); do
  for key in "${keys[@]}"; do run_key "$key"; done
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The CSV's "Size B" field, its leading zeros gone, is the walk's total.
total=$(iconv -f CP932 -t UTF-8 "$tmp/list.csv" | awk -F, '{ sub(/^0+/, "", $5); print $5 }')
if [[ $total != "$expected" ]]; then
  echo "MISMATCH: the CSV holds '$total' bytes, expected $expected" >&2
  exit 1
fi

size_wall=$(median "$tmp/size.wall")
echo
echo "Warm cache, median of $runs runs:"
printf '  %-16s %9s %15s %10s %14s\n' "" "wall s" "least-most s" "peak MiB" "this/orvane_size"
for key in "${keys[@]}"; do
  w=$(median "$tmp/$key.wall")
  printf '  %-16s %9s %15s %10s %13sx\n' "$(label "$key")" "$w" "$(spread "$tmp/$key.wall")" "$(peak_mib "$tmp/$key.rss")" \
    "$(ratio "$w" "$size_wall")"
done
