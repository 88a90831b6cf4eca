#!/usr/bin/env bash
# Orvane's size walk where every call waits, against `du -sb` and `gdu`, in
# one run: a generated tree seen through orvane_latency_fs, a FUSE mirror
# that waits a set time in each lookup, getattr and readdir, mounted afresh
# for every single run (so the kernel's caches start cold); then a very deep
# tree on the local disk at several thread counts.
#
#   bench/run_latency.sh [--files N] [--runs R] [--delays "0 200 1000"]
#                        [--du-limit S] [--fs-threads T] [--levels L] [--no-fuse] [--no-deep]
#                        [--before ORVANE_SIZE]
#
# N files (default 100000) in N/10 folders and a tree L levels deep (default
# 20000; each level a one-byte file and two folders, a leaf with another
# one-byte file and the next level), made once under $ORVANE_BENCH_DIR
# (default /var/tmp/orvane-bench). Through the mirror: Orvane's own thread
# choice, 15, 64 and 128 threads, `gdu -n -s -a` and `du -sb`, R rounds
# (default 3) at each delay in microseconds. `du` walks with one call at a
# time, so where a delay is 1000 or more it runs once, stopped after S
# seconds (default 150; shown as ">S"). Each tool's total through the mirror
# must equal its total on the source. The mirror answers on up to T threads
# (default 512); with many, they spend much of the processor time contending
# for the kernel's request queue. Mounting needs root and /dev/fuse; without
# them this part is skipped, saying so. --before adds the own choice of
# another build's orvane_size to every round, side by side with this one.
set -euo pipefail

# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
files=100000
runs=3
delays="0 200 1000"
du_limit=150
levels=20000
fs_threads=512
fuse=yes
deep=yes
before_cmd=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --delays) delays=$2; shift 2 ;;
    --du-limit) du_limit=$2; shift 2 ;;
    --fs-threads) fs_threads=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --no-fuse) fuse=no; shift ;;
    --no-deep) deep=no; shift ;;
    --before) before_cmd=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--files N] [--runs R] [--delays LIST] [--du-limit S] [--fs-threads T] [--levels L] [--no-fuse] [--no-deep] [--before ORVANE_SIZE]" >&2; exit 2 ;;
  esac
done
cores=$(nproc)

"$root/scripts/deps"
build_targets orvane_size orvane_make_tree
size_cmd=$build/bench/orvane_size
fs_cmd=$build/bench/orvane_latency_fs
if [[ $fuse == yes ]]; then
  if ! cmake --build "$build" --target orvane_latency_fs >/dev/null 2>&1; then
    echo "FUSE part skipped: orvane_latency_fs was not built (libfuse 3 missing)."
    fuse=no
  elif [[ ! -c /dev/fuse ]]; then
    echo "FUSE part skipped: there is no /dev/fuse here."
    fuse=no
  elif [[ $(id -u) -ne 0 ]] && ! command -v fusermount3 >/dev/null; then
    echo "FUSE part skipped: mounting needs root or fusermount3."
    fuse=no
  fi
fi

tmp=$(mktemp -d)
mnt=$tmp/mnt
mkdir "$mnt"
fs_pid=
cleanup() {
  if mountpoint -q "$mnt"; then fusermount3 -u "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true; fi
  [[ -n $fs_pid ]] && wait "$fs_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mismatches=0

# timed KEY LIMIT CMD...: one run, stopped after LIMIT seconds; appends wall
# seconds to $tmp/KEY.wall (with a ">" when stopped), peak KiB to KEY.rss,
# the first field printed to KEY.out, Orvane's thread count to KEY.threads.
timed() {
  local key=$1 limit=$2 start rc=0
  shift 2
  start=$(date +%s%N)
  timeout "$limit" /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err" || rc=$?
  if [[ $rc -eq 124 ]]; then
    echo ">$limit" >>"$tmp/$key.wall"
  else
    seconds_since "$start" >>"$tmp/$key.wall"
    tail -n 1 "$tmp/rss" >>"$tmp/$key.rss"
  fi
  awk '{ print $1; exit }' "$tmp/out" >"$tmp/$key.out"
  sed -n 's/^threads \([0-9]*\) .*/\1/p' "$tmp/err" >>"$tmp/$key.threads"
}

tool_cmd() {  # the command line of a tool on folder $2
  case "$1" in
    orvane_auto) echo "$size_cmd $2" ;;
    before) echo "$before_cmd $2" ;;
    orvane_*) echo "$size_cmd --threads ${1#orvane_} $2" ;;
    gdu) echo "gdu -n -s -a -p --no-prefix $2" ;;
    du) echo "du -sb $2" ;;
  esac
}
label() {
  case "$1" in
    orvane_auto) echo "Orvane, own choice" ;;
    before) echo "earlier build" ;;
    orvane_*) echo "Orvane, ${1#orvane_} threads" ;;
    gdu) echo "gdu -n -s -a" ;;
    du) echo "du -sb" ;;
  esac
}

if [[ $fuse == yes ]]; then
  files_tree "$files"
  keys=(orvane_auto orvane_15 orvane_64 orvane_128 gdu du)
  [[ -n $before_cmd ]] && keys=(orvane_auto before orvane_15 orvane_64 orvane_128 gdu du)
  # Each tool's own total on the source, for the check through the mirror.
  declare -A want
  for key in orvane_auto gdu du; do
    # shellcheck disable=SC2046
    want[$key]=$($(tool_cmd "$key" "$tree") 2>/dev/null | awk '{ print $1; exit }')
  done
  want[orvane_15]=${want[orvane_auto]}
  want[orvane_64]=${want[orvane_auto]}
  want[orvane_128]=${want[orvane_auto]}
  want[before]=${want[orvane_auto]}

  mount_mirror() {  # mount_mirror DELAY
    "$fs_cmd" "$tree" "$mnt" "$1" "$fs_threads" 2>>"$tmp/fs.log" &
    fs_pid=$!
    for _ in $(seq 100); do
      mountpoint -q "$mnt" && return 0
      sleep 0.05
    done
    echo "The mirror did not mount; see its messages:" >&2
    cat "$tmp/fs.log" >&2
    exit 1
  }
  unmount_mirror() {
    for _ in $(seq 50); do
      fusermount3 -u "$mnt" 2>/dev/null && break
      sleep 0.1
    done
    wait "$fs_pid" || true
    fs_pid=
  }

  echo "Tree $tree: $(field files) files in $(field folders) folders;" \
    "mirror threads: $fs_threads; machine: $cores cores (nproc), $(uname -sr)"
  for delay in $delays; do
    echo "Through the mirror at $delay µs a call, $runs rounds ..."
    for ((r = 1; r <= runs; r++)); do
      for key in "${keys[@]}"; do
        limit=600
        if [[ $key == du && $delay -ge 1000 ]]; then
          [[ $r -gt 1 ]] && continue
          limit=$du_limit
        fi
        mount_mirror "$delay"
        # shellcheck disable=SC2046
        timed "d${delay}_$key" "$limit" $(tool_cmd "$key" "$mnt")
        unmount_mirror
        got=$(cat "$tmp/d${delay}_$key.out")
        if ! grep -q '>' "$tmp/d${delay}_$key.wall" && [[ $got != "${want[$key]}" ]]; then
          echo "MISMATCH: $(label "$key") at $delay µs printed '$got', on the source ${want[$key]}" >&2
          mismatches=$((mismatches + 1))
        fi
      done
    done
  done

  echo
  echo "Median wall seconds through the mirror (a fresh mount each run), and ratios:"
  printf '  %-9s' "µs/call"
  for key in "${keys[@]}"; do printf ' %20s' "$(label "$key")"; done
  printf ' %14s %14s %12s %10s\n' "own/best set" "gdu/own" "own > 1.3 x" "own threads"
  for delay in $delays; do
    printf '  %-9s' "$delay"
    best=
    for key in "${keys[@]}"; do
      w=$(wall "d${delay}_$key")
      printf ' %20s' "$w"
      if [[ $key == orvane_[0-9]* ]]; then
        best=$(awk -v a="$w" -v b="${best:-1e9}" 'BEGIN { print (a < b) ? a : b }')
      fi
    done
    own=$(wall "d${delay}_orvane_auto")
    # Rounds in which the own choice took over 1.3 times the best set count of the same round.
    slow=$(paste "$tmp/d${delay}_orvane_auto.wall" "$tmp/d${delay}_orvane_15.wall" "$tmp/d${delay}_orvane_64.wall" \
      "$tmp/d${delay}_orvane_128.wall" | awk '{ b = $2; if ($3 < b) b = $3; if ($4 < b) b = $4; k += ($1 > 1.3 * b) } END { print k " of " NR }')
    printf ' %13sx %13sx %12s %10s\n' "$(ratio "$own" "$best")" "$(ratio "$(wall "d${delay}_gdu")" "$own")" "$slow" \
      "$(sort -n "$tmp/d${delay}_orvane_auto.threads" | uniq | tr '\n' ' ')"
  done
  peak=$(cat "$tmp"/d*_orvane_*.rss | sort -n | tail -n 1)
  echo "  Orvane's peak memory, any run: $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
fi

if [[ $deep == yes ]]; then
  deep_tree=$base/deep-$levels
  if [[ ! -f $deep_tree.info ]]; then
    echo "Making $deep_tree (once) ..."
    make_tree "$deep_tree" "$deep_tree.info" --deep "$deep_tree" "$levels"
  fi
  expected=$(field total_bytes "$deep_tree.info")
  deep_keys=(1 2 4 "$cores" auto)
  "$size_cmd" "$deep_tree" >/dev/null 2>&1  # warm the cache
  echo
  echo "Deep tree $deep_tree ($levels levels), warm, $((runs * 2 + 1)) rounds ..."
  for ((r = 1; r <= runs * 2 + 1; r++)); do
    for t in "${deep_keys[@]}"; do
      if [[ $t == auto ]]; then timed "deep_$t" 600 "$size_cmd" "$deep_tree"; else timed "deep_$t" 600 "$size_cmd" --threads "$t" "$deep_tree"; fi
      if [[ $(cat "$tmp/deep_$t.out") != "$expected" ]]; then
        echo "MISMATCH: deep tree, $t threads, printed '$(cat "$tmp/deep_$t.out")', expected $expected" >&2
        mismatches=$((mismatches + 1))
      fi
    done
  done
  one=$(median "$tmp/deep_1.wall")
  printf '  %-22s %9s %8s %22s\n' "" "wall s" "min-max" "this / 1 thread"
  for t in "${deep_keys[@]}"; do
    name="Orvane, $t threads"
    [[ $t == 1 ]] && name="Orvane, 1 thread"
    [[ $t == auto ]] && name="Orvane, own choice"
    w=$(median "$tmp/deep_$t.wall")
    printf '  %-22s %9s %8s %21sx\n' "$name" "$w" "$(spread "$tmp/deep_$t.wall")" "$(ratio "$w" "$one")"
  done
fi

if [[ $mismatches -gt 0 ]]; then
  echo "$mismatches runs printed a total other than expected." >&2
  exit 1
fi
echo "All byte totals agree."
