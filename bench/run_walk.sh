#!/usr/bin/env bash
# Orvane's size walk against `du -sb` and `gdu` on one generated tree, in
# one run: warm cache, then cold cache (page cache dropped before every run,
# needs root), Orvane on 1 thread, 2 threads, all cores and its own choice.
#
#   bench/run_walk.sh [--files N] [--runs R] [--cold-runs C] [--no-cold]
#                     [--before ORVANE_SIZE]
#
# N files (default 1000000) in N/10 folders, made once under
# $ORVANE_BENCH_DIR (default /var/tmp/orvane-bench) and kept for later runs.
# Prints median wall times, ratios, peak memory, and whether the byte totals
# of the three tools agree. With --before, only Orvane's own choice, another
# build's (that orvane_size) and all cores run, warm, one after the other in
# each of R rounds (after one warm-up), and the own choice over the other
# build's is given round by round (median, least, most) as well as of the
# medians.
#
# What each tool counts, and how the totals are compared:
# - Orvane: st_size of regular files, each inode once (hard links once),
#   symlinks and folders add nothing. Must equal the generator's total.
# - du -sb and gdu -a: apparent sizes of everything, each inode once, so also
#   every folder's own st_size (4096 and up on ext4) and every symlink's
#   (the length of its target). Both must equal Orvane's total plus those,
#   summed by find over the same tree.
set -euo pipefail

# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
files=1000000
runs=5
coldRuns=3
cold=yes
before_cmd=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --before) before_cmd=$(realpath "$2"); cold=no; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cold-runs) coldRuns=$2; shift 2 ;;
    --no-cold) cold=no; shift ;;
    *) echo "usage: $0 [--files N] [--runs R] [--cold-runs C] [--no-cold] [--before ORVANE_SIZE]" >&2; exit 2 ;;
  esac
done
cores=$(nproc)

"$root/scripts/deps"
build_targets orvane_size orvane_make_tree
size_cmd=$build/bench/orvane_size

files_tree "$files"
expected=$(field total_bytes)
own=$(find "$tree" \( -type d -o -type l \) -printf '%s\n' | awk '{ s += $1 } END { printf "%d", s }')
expected_du=$((expected + own))

can_drop=no
if [[ $cold == yes ]]; then
  if [[ $(id -u) -eq 0 ]]; then
    can_drop=yes
  elif sudo -n true 2>/dev/null; then
    can_drop=sudo
  else
    echo "Cold runs skipped: dropping the page cache needs root (or sudo without a password)."
  fi
fi
drop_caches() {
  sync
  if [[ $can_drop == yes ]]; then
    echo 3 >/proc/sys/vm/drop_caches
  else
    sudo -n sh -c 'echo 3 > /proc/sys/vm/drop_caches'
  fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mismatches=0

# On a virtual machine the host may take processor time from this one
# ("steal" in /proc/stat) while a run lasts. "stolen %" is that time over
# the processor time the run had plus that time: of the time its threads
# wanted a processor, how much the host kept. An idle virtual processor
# has nothing stolen, so this is mostly the run's own loss.
clock_ticks=$(getconf CLK_TCK)
steal_ticks() { awk '/^cpu / { print $9; exit }' /proc/stat; }

# measure KEY KIND CMD...: one timed run; appends wall seconds, peak KiB and
# the stolen share to $tmp/KEY.{wall,rss,steal}; checks the byte total the
# tool printed.
measure() {
  local key=$1 kind=$2
  shift 2
  local start total want steal0
  steal0=$(steal_ticks)
  start=$(date +%s%N)
  /usr/bin/time -f '%M %U %S' -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err" || true
  seconds_since "$start" >>"$tmp/$key.wall"
  local kib user sys
  read -r kib user sys < <(tail -n 1 "$tmp/rss")
  echo "$kib" >>"$tmp/$key.rss"
  awk -v t=$(($(steal_ticks) - steal0)) -v hz="$clock_ticks" -v u="$user" -v s="$sys" \
    'BEGIN { st = t / hz; cpu = u + s; printf "%.1f\n", (cpu + st > 0) ? 100 * st / (cpu + st) : 0 }' >>"$tmp/$key.steal"
  [[ $kind == none ]] && return
  total=$(awk '{ print $1; exit }' "$tmp/out")
  if [[ $kind == orvane ]]; then want=$expected; else want=$expected_du; fi
  if [[ "$total" != "$want" ]]; then
    echo "MISMATCH: $key printed '$total', expected $want" >&2
    mismatches=$((mismatches + 1))
  fi
}

# About the best two cores can do: two separate 1-thread processes, each on
# one half of the tree's top folders (halved by file count as well as the
# folders allow), side by side. They share nothing, not even the process's
# file table, so a 2-thread walk can hardly beat them. A hard link may join
# the halves, so their totals are not checked.
read -r -a half_a <<<"$(for d in "$tree"/*/; do printf '%s\t%s\n' "$(find "$d" -type f | wc -l)" "${d%/}"; done |
  sort -rn | awk -F'\t' '{ if (a <= b) { a += $1; A = A " " $2 } else { b += $1 } } END { print A }')"
half_b=()
for d in "$tree"/*/; do
  d=${d%/}
  [[ " ${half_a[*]} " == *" $d "* ]] || half_b+=("$d")
done
halves_cmd() {
  "$size_cmd" --threads 1 "${half_a[@]}" >/dev/null &
  "$size_cmd" --threads 1 "${half_b[@]}" >/dev/null
  wait
}

# Same order in every round, so that each tool meets the same conditions.
warm_keys=(orvane_1 orvane_2 halves "orvane_$cores" orvane_auto du gdu_1 gdu_2 "gdu_$cores")
cold_keys=(orvane_1 orvane_2 "orvane_$cores" orvane_auto du "gdu_$cores")
run_key() {
  case "$1" in
    orvane_auto) measure "$2$1" orvane "$size_cmd" "$tree" ;;
    before) measure "$2$1" orvane "$before_cmd" "$tree" ;;
    halves) measure "$2$1" none bash -c "$(declare -f halves_cmd); $(declare -p size_cmd half_a half_b); halves_cmd" ;;
    orvane_*) measure "$2$1" orvane "$size_cmd" --threads "${1#orvane_}" "$tree" ;;
    du) measure "$2$1" du du -sb "$tree" ;;
    gdu_*) measure "$2$1" du gdu -n -s -a -p --no-prefix -m "${1#gdu_}" "$tree" ;;
  esac
}

label() {
  case "$1" in
    orvane_auto) echo "Orvane, own choice" ;;
    before) echo "earlier build, own" ;;
    orvane_1) echo "Orvane, 1 thread" ;;
    halves) echo "2 x 1 thread, halves" ;;
    orvane_*) echo "Orvane, ${1#orvane_} threads" ;;
    du) echo "du -sb" ;;
    gdu_*) echo "gdu -m ${1#gdu_}" ;;
  esac
}

report() {
  local prefix=$1 title=$2
  shift 2
  local du_wall gdu_wall
  du_wall=$(median "$tmp/${prefix}du.wall")
  gdu_wall=$(median "$tmp/${prefix}gdu_$cores.wall")
  echo
  echo "$title"
  printf '  %-22s %9s %10s %9s %14s %9s\n' "" "wall s" "peak MiB" "du/this" "gdu -m $cores/this" "stolen %"
  for key in "$@"; do
    local w
    w=$(median "$tmp/$prefix$key.wall")
    printf '  %-22s %9s %10s %8sx %13sx %9s\n' "$(label "$key")" "$w" "$(peak_mib "$tmp/$prefix$key.rss")" \
      "$(ratio "$du_wall" "$w")" "$(ratio "$gdu_wall" "$w")" "$(median "$tmp/$prefix$key.steal")"
  done
}

echo "Tree $tree: $(field files) files, $(field hard_links) hard links, $(field symlinks) symlinks," \
  "$(field folders) folders, $(field max_depth) levels deep, $(field sparse_files) large sparse files"
echo "Machine: $cores cores (nproc), $(uname -sr), $(free -g | awk '/^Mem:/ { print $2 }') GiB memory"
echo "Expected totals: Orvane $expected bytes (the generator's sum of regular files, each inode once);"
echo "  du -sb and gdu -a $expected_du = that + $own (folders' and symlinks' own st_size)"

if [[ -n $before_cmd ]]; then
  echo "Warming the cache ..."
  "$size_cmd" "$tree" >/dev/null 2>&1
  "$before_cmd" "$tree" >/dev/null 2>&1
  pair_keys=(orvane_auto before "orvane_$cores")
  echo "Load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'); $runs rounds ..."
  for ((r = 1; r <= runs; r++)); do
    for key in "${pair_keys[@]}"; do run_key "$key" warm_; done
  done
  echo
  echo "Warm cache, $runs rounds (load average now $(cut -d' ' -f1-3 /proc/loadavg)):"
  printf '  %-22s %9s %12s %10s\n' "" "wall s" "min-max" "peak MiB"
  for key in "${pair_keys[@]}"; do
    printf '  %-22s %9s %12s %10s\n' "$(label "$key")" "$(median "$tmp/warm_$key.wall")" "$(spread "$tmp/warm_$key.wall")" \
      "$(peak_mib "$tmp/warm_$key.rss")"
  done
  paste "$tmp/warm_orvane_auto.wall" "$tmp/warm_before.wall" | awk '{ printf "%.3f\n", $1 / $2 }' >"$tmp/pairs"
  echo "  own choice over the earlier build's, round by round: median $(median "$tmp/pairs")" \
    "($(spread "$tmp/pairs")); of the medians $(ratio "$(median "$tmp/warm_orvane_auto.wall")" "$(median "$tmp/warm_before.wall")")"
  [[ $mismatches -eq 0 ]] || { echo "$mismatches runs printed a total other than expected." >&2; exit 1; }
  echo "All byte totals agree."
  exit 0
fi

echo "Warming the cache ..."
"$size_cmd" "$tree" >/dev/null
du -sb "$tree" >/dev/null
for ((r = 1; r <= runs; r++)); do
  for key in "${warm_keys[@]}"; do run_key "$key" warm_; done
done
report warm_ "Warm cache, median of $runs runs:" "${warm_keys[@]}"

if [[ $can_drop != no ]]; then
  echo
  echo "Cold runs (page cache dropped before each) ..."
  for ((r = 1; r <= coldRuns; r++)); do
    for key in "${cold_keys[@]}"; do
      drop_caches
      run_key "$key" cold_
    done
  done
  report cold_ "Cold cache, median of $coldRuns runs:" "${cold_keys[@]}"
fi

echo
echo "Targets:"
check() {  # check TEXT VALUE MIN
  local verdict
  verdict=$(awk -v v="$2" -v m="$3" 'BEGIN { print (v >= m) ? "met" : "MISSED" }')
  printf '  %-52s %7sx  (at least %sx)  %s\n' "$1" "$2" "$3" "$verdict"
}
check "warm, own choice, faster than gdu -m $cores by" "$(ratio "$(wall "warm_gdu_$cores")" "$(wall warm_orvane_auto)")" 3.5
check "warm, own choice, faster than du -sb by" "$(ratio "$(wall warm_du)" "$(wall warm_orvane_auto)")" 12
check "warm, $cores threads, faster than gdu -m $cores by" "$(ratio "$(wall "warm_gdu_$cores")" "$(wall "warm_orvane_$cores")")" 3.5
check "warm, $cores threads, faster than du -sb by" "$(ratio "$(wall warm_du)" "$(wall "warm_orvane_$cores")")" 12
check "warm, 2 threads, faster than du -sb by" "$(ratio "$(wall warm_du)" "$(wall warm_orvane_2)")" 2.4
check "warm, 1 thread, faster than du -sb by" "$(ratio "$(wall warm_du)" "$(wall warm_orvane_1)")" 1.0
printf '  %-52s %7sx  (for comparison: about the best 2 cores do here)\n' \
  "warm, 2 x 1 thread on halves, faster than du -sb by" "$(ratio "$(wall warm_du)" "$(wall warm_halves)")"
if [[ $can_drop != no ]]; then
  check "cold, own choice, faster than gdu -m $cores by" "$(ratio "$(wall "cold_gdu_$cores")" "$(wall cold_orvane_auto)")" 2.5
fi
peak=$(cat "$tmp"/*orvane_*.rss | sort -n | tail -n 1)
printf '  %-52s %7s MiB  (at most 64)  %s\n' "Orvane's peak memory, any run" "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "$(awk -v k="$peak" 'BEGIN { print (k <= 65536) ? "met" : "MISSED" }')"

if [[ $mismatches -gt 0 ]]; then
  echo "$mismatches runs printed a total other than expected." >&2
  exit 1
fi
echo "All byte totals agree."
