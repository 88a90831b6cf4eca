#!/usr/bin/env bash
# Orvane's size walk where every call waits, against `du -sb` and `gdu`, in
# one run: a generated tree seen through orvane_latency_fs, a FUSE mirror
# that waits a set time in each lookup, getattr and readdir, mounted afresh
# for every single run (so the kernel's caches start cold); then a very deep
# tree and a chain of folders on the local disk at several thread counts.
#
#   bench/run_latency.sh [--files "N..."] [--runs R] [--delays "0 200 1000"]
#                        [--modes "cold nocache plus"] [--threads "15 64 128"] [--no-peers]
#                        [--du-limit S] [--fs-threads T] [--levels L] [--chain C]
#                        [--no-fuse] [--no-deep] [--before ORVANE_SIZE]
#
# Trees of N files (default 100000; several sizes may be given) in N/10
# folders, a tree L levels deep (default 20000; each level a one-byte file
# and two folders, a leaf with another one-byte file and the next level) and
# a chain C levels deep (default 8000; each level a one-byte file and the
# next level), made once under $ORVANE_BENCH_DIR (default
# /var/tmp/orvane-bench). Through the mirror, for every tree, mode and delay
# in microseconds: Orvane's own thread choice, the set counts (default 15,
# 64 and 128 threads), `gdu -n -s -a` and `du -sb` (not with --no-peers), R
# rounds (default 3), one tool after the other in each round. The mirror's
# modes: cold (the default: each name and its attributes are looked up once,
# the kernel keeps them), nocache (the kernel keeps nothing: every stat asks
# the mirror) and plus (a listing carries the attributes: READDIRPLUS). `du`
# walks with one call at a time, so where a delay is 1000 or more it runs
# once, stopped after S seconds (default 150; shown as ">S"). Each tool's
# total through the mirror must equal its total on the source. The mirror
# answers on up to T threads (default 512); with many, they spend much of
# the processor time contending for the kernel's request queue. Mounting
# needs root and /dev/fuse; without them this part is skipped, saying so.
# --before adds the own choice of another build's orvane_size to every
# round, side by side with this one, there and on the local trees.
set -euo pipefail

# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
sizes=100000
runs=3
delays="0 200 1000"
modes=cold
counts="15 64 128"
peers=yes
du_limit=150
levels=20000
chain=8000
fs_threads=512
fuse=yes
deep=yes
before_cmd=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --files) sizes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --delays) delays=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --threads) counts=$2; shift 2 ;;
    --no-peers) peers=no; shift ;;
    --du-limit) du_limit=$2; shift 2 ;;
    --fs-threads) fs_threads=$2; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --chain) chain=$2; shift 2 ;;
    --no-fuse) fuse=no; shift ;;
    --no-deep) deep=no; shift ;;
    --before) before_cmd=$(realpath "$2"); shift 2 ;;
    *) echo "usage: $0 [--files LIST] [--runs R] [--delays LIST] [--modes LIST] [--threads LIST] [--no-peers] [--du-limit S] [--fs-threads T] [--levels L] [--chain C] [--no-fuse] [--no-deep] [--before ORVANE_SIZE]" >&2; exit 2 ;;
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
  keys=(orvane_auto)
  [[ -n $before_cmd ]] && keys+=(before)
  for n in $counts; do keys+=("orvane_$n"); done
  [[ $peers == yes ]] && keys+=(gdu du)

  mount_mirror() {  # mount_mirror MODE DELAY
    local option=
    [[ $1 != cold ]] && option=--$1
    [[ $1 == nocache ]] && option=--no-cache
    # shellcheck disable=SC2086
    "$fs_cmd" $option "$tree" "$mnt" "$2" "$fs_threads" 2>>"$tmp/fs.log" &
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

  echo "Mirror threads: $fs_threads; machine: $cores cores (nproc), $(uname -sr);" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC')"
  cells=()
  for files in $sizes; do
    files_tree "$files"
    # Each tool's own total on the source, for the check through the mirror.
    declare -A want=()
    want[orvane]=$("$size_cmd" "$tree" 2>/dev/null | awk '{ print $1; exit }')
    if [[ $peers == yes ]]; then
      for key in gdu du; do
        # shellcheck disable=SC2046
        want[$key]=$($(tool_cmd "$key" "$tree") 2>/dev/null | awk '{ print $1; exit }')
      done
    fi
    echo "Tree $tree: $(field files) files in $(field folders) folders"
    for mode in $modes; do
      for delay in $delays; do
        cell="${files}_${mode}_$delay"
        cells+=("$cell")
        echo "Through the mirror ($mode) at $delay µs a call, $runs rounds ..."
        for ((r = 1; r <= runs; r++)); do
          for key in "${keys[@]}"; do
            limit=600
            if [[ $key == du && $delay -ge 1000 ]]; then
              [[ $r -gt 1 ]] && continue
              limit=$du_limit
            fi
            mount_mirror "$mode" "$delay"
            # shellcheck disable=SC2046
            timed "${cell}_$key" "$limit" $(tool_cmd "$key" "$mnt")
            unmount_mirror
            got=$(cat "$tmp/${cell}_$key.out")
            rule=orvane
            [[ $key == gdu || $key == du ]] && rule=$key
            if ! grep -q '>' "$tmp/${cell}_$key.wall" && [[ $got != "${want[$rule]}" ]]; then
              echo "MISMATCH: $(label "$key") ($mode, $delay µs) printed '$got', on the source ${want[$rule]}" >&2
              mismatches=$((mismatches + 1))
            fi
          done
        done
      done
    done
  done

  echo
  echo "Median wall seconds through the mirror (a fresh mount each run), and ratios; load average now" \
    "$(cut -d' ' -f1-3 /proc/loadavg):"
  printf '  %-22s' "files, mode, µs/call"
  for key in "${keys[@]}"; do printf ' %20s' "$(label "$key")"; done
  printf ' %14s %14s %12s %10s\n' "own/best set" "gdu/own" "own > 1.2 x" "own threads"
  for cell in "${cells[@]}"; do
    printf '  %-22s' "${cell//_/, }"
    best=
    set_walls=()
    for key in "${keys[@]}"; do
      w=$(wall "${cell}_$key")
      printf ' %20s' "$w"
      if [[ $key == orvane_[0-9]* ]]; then
        best=$(awk -v a="$w" -v b="${best:-1e9}" 'BEGIN { print (a < b) ? a : b }')
        set_walls+=("$tmp/${cell}_$key.wall")
      fi
    done
    own=$(wall "${cell}_orvane_auto")
    gdu_own=-
    [[ $peers == yes ]] && gdu_own="$(ratio "$(wall "${cell}_gdu")" "$own")x"
    # Rounds in which the own choice took over 1.2 times the best set count of the same round.
    slow=$(paste "$tmp/${cell}_orvane_auto.wall" "${set_walls[@]}" |
      awk '{ b = $2; for (i = 3; i <= NF; ++i) if ($i < b) b = $i; k += ($1 > 1.2 * b) } END { print k " of " NR }')
    printf ' %13sx %14s %12s %10s\n' "$(ratio "$own" "$best")" "$gdu_own" "$slow" \
      "$(sort -n "$tmp/${cell}_orvane_auto.threads" | uniq | tr '\n' ' ')"
  done
  peak=$(cat "$tmp"/*_orvane_*.rss | sort -n | tail -n 1)
  echo "  Orvane's peak memory, any run: $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MiB"
fi

if [[ $deep == yes ]]; then
  deep_keys=(1 2 4 "$cores" auto)
  [[ -n $before_cmd ]] && deep_keys+=(before)
  for shape in deep chain; do
    if [[ $shape == deep ]]; then n=$levels; else n=$chain; fi
    deep_tree=$base/$shape-$n
    if [[ ! -f $deep_tree.info ]]; then
      echo "Making $deep_tree (once) ..."
      make_tree "$deep_tree" "$deep_tree.info" "--$shape" "$deep_tree" "$n"
    fi
    expected=$(field total_bytes "$deep_tree.info")
    "$size_cmd" "$deep_tree" >/dev/null 2>&1  # warm the cache
    echo
    if [[ $shape == deep ]]; then
      echo "Deep tree $deep_tree ($n levels of two folders), warm, $((runs * 2 + 1)) rounds ..."
    else
      echo "Chain $deep_tree ($n levels of one folder), warm, $((runs * 2 + 1)) rounds ..."
    fi
    for ((r = 1; r <= runs * 2 + 1; r++)); do
      for t in "${deep_keys[@]}"; do
        case "$t" in
          auto) timed "${shape}_$t" 600 "$size_cmd" "$deep_tree" ;;
          before) timed "${shape}_$t" 600 "$before_cmd" "$deep_tree" ;;
          *) timed "${shape}_$t" 600 "$size_cmd" --threads "$t" "$deep_tree" ;;
        esac
        if [[ $(cat "$tmp/${shape}_$t.out") != "$expected" ]]; then
          echo "MISMATCH: $shape, $t threads, printed '$(cat "$tmp/${shape}_$t.out")', expected $expected" >&2
          mismatches=$((mismatches + 1))
        fi
      done
    done
    one=$(median "$tmp/${shape}_1.wall")
    printf '  %-22s %9s %12s %22s\n' "" "wall s" "min-max" "this / 1 thread"
    for t in "${deep_keys[@]}"; do
      name="Orvane, $t threads"
      [[ $t == 1 ]] && name="Orvane, 1 thread"
      [[ $t == auto ]] && name="Orvane, own choice"
      [[ $t == before ]] && name="earlier build"
      w=$(median "$tmp/${shape}_$t.wall")
      printf '  %-22s %9s %12s %21sx\n' "$name" "$w" "$(spread "$tmp/${shape}_$t.wall")" "$(ratio "$w" "$one")"
    done
  done
fi

if [[ $mismatches -gt 0 ]]; then
  echo "$mismatches runs printed a total other than expected." >&2
  exit 1
fi
echo "All byte totals agree."
