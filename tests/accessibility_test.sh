#!/usr/bin/env bash
# The window as assistive technologies read it over AT-SPI (a screen
# reader's view), on an X server and a session bus of the test's own: the
# list's name and description, its columns in the order shown, each row's
# name with its size, the status line; then the zero-byte move as a screen
# reader's user makes it: the picker's instruction, tree and path, the
# review's list. (With no window manager the window is never active, so the
# focus at start is checked in row_actions_test.)
# usage: accessibility_test.sh <orvane>
set -euo pipefail

program=$1
here=$(dirname "$0")
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$here/xvfb.sh"
xvfb_test
start_xvfb "$work"
accessibility_session

mkdir -p "$work/tree/alpha" "$work/tree/empty"
head -c 5000 /dev/zero >"$work/tree/alpha/f"
# Started in the work folder: the picker opens where the program stands.
(cd "$work" && exec "$program" "$work/tree/alpha" "$work/tree/empty" >"$work/orvane.log" 2>&1) &
app_pid=$!

tree=
for _ in $(seq 200); do
  tree=$(/usr/bin/python3 "$here/accessible_tree.py" 2>/dev/null) || true
  grep -q $'^cell\t1\t0\t' <<<"$tree" && grep -q $'^label\t状態\t2 / 2' <<<"$tree" && break
  sleep 0.2
done
echo "$tree"

expect() { grep -qx -- "$1" <<<"$tree" || fail "AT-SPI does not show: $1"; }
expect $'table\tフォルダの一覧\t追加したフォルダとそのサイズ。Enter で開く、F5 で再計測、Delete でリストから削除'
expect $'cell\t0\t0\talpha\t0.0 GB、5000 バイト'
expect $'cell\t0\t4\t00000005000\tSize B'
expect $'cell\t1\t0\tempty\t0.0 GB、0 バイト'
expect $'label\t状態\t2 / 2\t'
# The columns in the order the header shows them: the history's two before
# the full path, whether read by column, by header or child after child.
shown=("Folder name" "Size GB" "Size MB" "Size KB" "Size B" "Previous MB" "Change MB" "FullPath")
for c in "${!shown[@]}"; do
  expect "column	$c	${shown[c]}"
  if (( c > 0 )); then
    grep -qP "^cell\t0\t$c\t.*\t\Q${shown[c]}\E\$" <<<"$tree" || fail "cell 0 $c is not read as ${shown[c]}"
  fi
done
expect "cell	0	7	$work/tree/alpha	FullPath"
order=$(grep -P '^child\t' <<<"$tree" | cut -f3,4 | tr '\t\n' '  ')
[[ $order == "0 0 0 1 0 2 0 3 0 4 0 5 0 6 0 7 1 0 1 1 1 2 1 3 1 4 1 5 1 6 1 7 " ]] ||
  fail "the cells as children come in the order: $order"
[[ $(grep -P '^child\t' <<<"$tree" | sed -n 8p | cut -f5) == "$work/tree/alpha" ]] ||
  fail "the eighth cell read in turn is not the first row's full path"
echo "PASS: the list, its columns in the order shown, its rows with their sizes and the status line"

# A click on the second row's full path, the window wide enough to show it:
# a screen reader is told of the focus on that cell, where it stands.
window=$(wait_for_window "Orvane - Directory Size View" "$app_pid")
xdotool windowsize "$window" 1400 500
sleep 0.5
/usr/bin/python3 "$here/accessible_tree.py" listen 5 >"$work/heard" 2>&1 &
listener=$!
for _ in $(seq 50); do grep -q '^listening' "$work/heard" && break; sleep 0.1; done
read -r x y < <(/usr/bin/python3 "$here/accessible_tree.py" where 1 7)
xdotool mousemove "$x" "$y" click 1
for _ in $(seq 40); do grep -q '^focus' "$work/heard" && break; sleep 0.1; done
kill "$listener" 2>/dev/null || true
grep -qx "focus	1	7	$work/tree/empty" "$work/heard" ||
  fail "the focus on the full path of row 2 was told as: $(cat "$work/heard")"
echo "PASS: a cell getting the focus is told as the cell it is"

# Waits until what AT-SPI shows has a line matching the pattern (grep -P).
wait_for() {
  for _ in $(seq 100); do
    tree=$(/usr/bin/python3 "$here/accessible_tree.py" 2>/dev/null) || true
    grep -qP -- "$1" <<<"$tree" && return 0
    sleep 0.2
  done
  echo "$tree"
  fail "AT-SPI does not show ${2:-$1}"
}
press() { /usr/bin/python3 "$here/accessible_tree.py" press "$1" || fail "cannot press $1"; }

press "サイズが0バイトのフォルダを別の場所に移動する(M)..."
wait_for $'^button\tフォルダ移動開始$' "the picker"
wait_for "^text\t.*\t$work\$" "the picker's path box with the folder it opened in"
expect $'label\t移動先のフォルダを選択してください。\t\t'
expect $'tree\t移動先のフォルダ\tクリックか矢印キーで選んだフォルダに移動します。Enter かダブルクリックで開いて中のフォルダを表示'
expect "text	選んだフォルダ	$work"
press "フォルダ移動開始"
wait_for '^label\t次のフォルダを' "the review"
expect $'tree\t移動するフォルダ\tチェックを外したフォルダは移動しません'
press "キャンセル"
wait_for '^label\t状態\t' "the window after the review"
[[ -d $work/tree/empty ]] || fail "the review's Cancel moved the folder"
echo "PASS: the picker's instruction, tree and path box, and the review's list, named as AT-SPI reads them"
