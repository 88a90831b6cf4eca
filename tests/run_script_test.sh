#!/usr/bin/env bash
# scripts/run hands its arguments to the program it starts, as they were
# given (blanks, options and all). Run from a copy of the script beside
# stand-ins for the install and the build, which only say they ran, and a
# program that writes out its arguments.
# usage: run_script_test.sh <source dir>
set -euo pipefail

source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/session.sh"

work=$(mktemp -d)
private_session
trap end_session EXIT

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build/app"
cp "$source_dir/scripts/run" "$tree/scripts/run"
for step in deps build; do
  printf '#!/bin/sh\necho %s >>"%s/steps"\n' "$step" "$work" >"$tree/scripts/$step"
  chmod +x "$tree/scripts/$step"
done
cat >"$tree/build/app/orvane" <<'PROGRAM'
#!/bin/sh
for argument in "$@"; do printf '[%s]\n' "$argument"; done
PROGRAM
chmod +x "$tree/build/app/orvane"

out=$(cd "$work" && QT_QPA_PLATFORM=offscreen ORVANE_BUILD_DIR= "$tree/scripts/run" ~/Projects "two words" --csv -) ||
  fail "scripts/run ended with status $?"
expected=$(printf '[%s]\n' "$HOME/Projects" "two words" --csv -)
[[ $out == "$expected" ]] || fail "the program was given:
$out
not:
$expected"
[[ $(cat "$work/steps") == $'deps\nbuild' ]] || fail "scripts/run did not install and build first: $(cat "$work/steps")"
echo "passed on: $(tr '\n' ' ' <<<"$out")"
