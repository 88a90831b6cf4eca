# shellcheck shell=bash
# What the bench/run_*.sh runners share; each sources it after its own
# `set -euo pipefail`. Where things are, building, the generated trees, and
# turning timings into figures.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
base=${ORVANE_BENCH_DIR:-/var/tmp/orvane-bench}

# build_targets TARGET...: configures $build as scripts/build does and
# builds only these.
build_targets() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
}

# make_tree DIR INFO ARG...: makes DIR afresh with orvane_make_tree ARG...;
# its description lands in INFO only once the tree is complete.
make_tree() {
  local dir=$1 info=$2
  shift 2
  rm -rf "$dir" "$info"
  mkdir -p "$base"
  "$build/bench/orvane_make_tree" "$@" >"$info.part"
  mv "$info.part" "$info"
}

# files_tree FILES: sets tree and info to the tree of FILES files in FILES/10
# folders under $base, made once and kept for later runs.
files_tree() {
  tree=$base/tree-$1
  info=$tree.info
  if [[ ! -f $info ]]; then
    echo "Making $tree (once) ..."
    make_tree "$tree" "$info" "$tree" "$1" "$(($1 / 10))"
  fi
}

# field KEY [INFO]: a value of a tree's description ($info by default).
field() { sed -n "s/^$1=//p" "${2:-$info}"; }

# seconds_since NS: the seconds from NS (as `date +%s%N` gave it) to now.
seconds_since() { awk -v ns=$(($(date +%s%N) - $1)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'; }

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The least and the most figure of FILE, as "least-most".
spread() { sort -n "$1" | sed -n '1p;$p' | paste -sd-; }
peak_mib() { sort -n "$1" | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }
# A over B; a figure of a run that was stopped (">S") counts as S.
ratio() { awk -v a="${1#>}" -v b="${2#>}" 'BEGIN { printf "%.2f", a / b }'; }
# wall KEY: the median of $tmp/KEY.wall, or the ">S" of a run stopped there.
# shellcheck disable=SC2154  # tmp is the runner's own
wall() { if grep -q '>' "$tmp/$1.wall"; then grep '>' "$tmp/$1.wall" | head -n 1; else median "$tmp/$1.wall"; fi; }
