#!/usr/bin/env bash
# Orvane's size walk on network file systems as users mount them, against
# `gdu` and `du`: real servers on this machine's loopback (OpenSSH's sshd
# with key login, serving SFTP; Samba's smbd), real clients (`sshfs`,
# `rclone mount` with its sftp and smb backends, each with its defaults),
# and between them orvane_delay_proxy, which holds back every chunk for half
# a round trip in each direction.
#
#   bench/run_clients.sh [--files N] [--runs R] [--rtts "0 1 5"]
#                        [--clients "sshfs rclone-sftp rclone-smb"] [--limit S]
#                        [--threads "15 32 64 256"] [--no-proxy-check] [--no-peers]
#
# N files (default 20000) in N/10 folders, made once under
# $ORVANE_BENCH_DIR (default /var/tmp/orvane-bench) by orvane_make_tree,
# whose symlinks to folders never loop (Samba and rclone's sftp view follow
# them). For every client and round trip in milliseconds, R rounds (default
# 3) of: Orvane's own thread choice, 15, 32, 64 and 256 threads (or the counts
# given), `gdu -n -s -a`
# and (in the first round only) `du -sb`, each on a fresh mount, each
# stopped after S seconds (default 120; shown as ">S"). First, for each
# client, the proxy at 0 ms is timed against a mount straight on the
# server's port, to show that it is not what limits the walks (not with
# --no-proxy-check). With --no-peers, gdu and du are left out.
#
# Totals: a client shows the tree its own way (Samba and rclone follow
# symlinks, sshfs and rclone report every hard link as a file of its own),
# so each tool's total through a client is checked against its rule applied
# to what `find` sees through that client: for Orvane the regular files,
# each inode once where it has more than one link; for du every entry's
# apparent size; for gdu the same, but a folder counts at least 4096 bytes
# (gdu's way where a client reports folders as empty). The local totals are
# printed beside them.
#
# Needs root (servers on spare ports, FUSE mounts) and /dev/fuse; installs
# what it needs through scripts/deps --clients. A part that cannot run here
# is skipped, saying so.
set -euo pipefail

# shellcheck source=SCRIPTDIR/lib.sh
source "$(dirname "$0")/lib.sh"
files=20000
runs=3
rtts="0 1 5"
clients="sshfs rclone-sftp rclone-smb"
limit=120
counts="15 32 64 256"
proxy_check=yes
peers=yes
while [[ $# -gt 0 ]]; do
  case "$1" in
    --no-proxy-check) proxy_check=no; shift ;;
    --no-peers) peers=no; shift ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --rtts) rtts=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --threads) counts=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--runs R] [--rtts LIST] [--clients LIST] [--limit S] [--threads LIST] [--no-proxy-check] [--no-peers]" >&2; exit 2 ;;
  esac
done
cores=$(nproc)

if [[ $(id -u) -ne 0 ]]; then
  echo "Skipped: the servers and mounts of this benchmark need root."
  exit 0
fi
if [[ ! -c /dev/fuse ]]; then
  echo "Skipped: there is no /dev/fuse here, so no client can mount."
  exit 0
fi
"$root/scripts/deps" --clients
build_targets orvane_size orvane_make_tree orvane_delay_proxy
size_cmd=$build/bench/orvane_size
proxy_cmd=$build/bench/orvane_delay_proxy

tree=$base/tree-$files
info=$tree.info
if [[ ! -f $info ]] || ! grep -q '^folder_links=to_leaves$' "$info"; then
  echo "Making $tree (once; a tree made before its folder links stopped looping is made again) ..."
  make_tree "$tree" "$info" "$tree" "$files" "$((files / 10))"
fi
# Samba serves the tree as root; its folders must be reachable.
chmod 755 "$base" "$tree"

tmp=$(mktemp -d /tmp/orvane-clients-XXXXXX)
mnt=$tmp/mnt
mkdir "$mnt"
pids=()
client_pid=
proxy_pid=
unmount() {
  if mountpoint -q "$mnt"; then
    fusermount3 -u "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
  fi
  if [[ -n $client_pid ]]; then
    kill "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
    client_pid=
  fi
}
stop_proxy() {
  if [[ -n $proxy_pid ]]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=
  fi
}
cleanup() {
  unmount
  stop_proxy
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# No grep -q: leaving at its match could kill ss with SIGPIPE, which
# pipefail would read as a free port.
port_free() { ! ss -ltnH "sport = :$1" | grep . >/dev/null; }
free_port() {
  local p=$1
  until port_free "$p"; do p=$((p + 1)); done
  echo "$p"
}
wait_listening() {  # wait_listening PORT NAME LOG
  for _ in $(seq 100); do
    port_free "$1" || return 0
    sleep 0.1
  done
  echo "$2 did not start; its messages:" >&2
  cat "$3" >&2
  exit 1
}

# The SFTP server: OpenSSH's sshd on a spare loopback port, key login only.
ssh-keygen -q -t ed25519 -N '' -f "$tmp/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$tmp/id"
cp "$tmp/id.pub" "$tmp/authorized_keys"
mkdir -p /run/sshd
sshd_port=$(free_port 22022)
cat >"$tmp/sshd_config" <<EOF
Port $sshd_port
ListenAddress 127.0.0.1
HostKey $tmp/host_key
PidFile $tmp/sshd.pid
AuthorizedKeysFile $tmp/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
Subsystem sftp internal-sftp
EOF
/usr/sbin/sshd -D -e -f "$tmp/sshd_config" 2>"$tmp/sshd.log" &
pids+=($!)
wait_listening "$sshd_port" sshd "$tmp/sshd.log"

# The SMB server: Samba's smbd on a spare loopback port, its state in $tmp.
smb_port=$(free_port 14450)
mkdir -p "$tmp/samba"/{private,lock,state,cache,pid,ncalrpc,log}
cat >"$tmp/smb.conf" <<EOF
[global]
  server role = standalone server
  smb ports = $smb_port
  interfaces = lo
  bind interfaces only = yes
  disable netbios = yes
  private dir = $tmp/samba/private
  lock directory = $tmp/samba/lock
  state directory = $tmp/samba/state
  cache directory = $tmp/samba/cache
  pid directory = $tmp/samba/pid
  ncalrpc dir = $tmp/samba/ncalrpc
  log file = $tmp/samba/log/%m.log
  passdb backend = tdbsam:$tmp/samba/private/passdb.tdb
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
[tree]
  path = $tree
  read only = yes
EOF
smb_pass=orvane-bench
printf '%s\n%s\n' "$smb_pass" "$smb_pass" | smbpasswd -c "$tmp/smb.conf" -s -a root >/dev/null
# In a session of its own: stopped, smbd signals its whole process group,
# which would otherwise stop this script before its cleanup is done.
setsid smbd --foreground --no-process-group --configfile="$tmp/smb.conf" >"$tmp/smbd.log" 2>&1 &
pids+=($!)
wait_listening "$smb_port" smbd "$tmp/smbd.log"
smb_obscured=$(rclone obscure "$smb_pass")

server_port() {  # the server a client talks to
  case "$1" in
    rclone-smb) echo "$smb_port" ;;
    *) echo "$sshd_port" ;;
  esac
}
proxy_port=$(free_port 23022)
start_proxy() {  # start_proxy CLIENT RTT_MS
  stop_proxy
  "$proxy_cmd" "$proxy_port" "$(server_port "$1")" "$(($2 * 500))" >"$tmp/proxy.out" 2>&1 &
  proxy_pid=$!
  wait_listening "$proxy_port" orvane_delay_proxy "$tmp/proxy.out"
}

# mount_client CLIENT PORT: a fresh mount on $mnt, the client's defaults.
mount_client() {
  local client=$1 port=$2
  case "$client" in
    sshfs)
      sshfs "root@127.0.0.1:$tree" "$mnt" -p "$port" \
        -o "IdentityFile=$tmp/id,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR" ;;
    rclone-sftp)
      rclone mount --config /dev/null ":sftp,host=127.0.0.1,port=$port,user=root,key_file=$tmp/id:$tree" "$mnt" \
        2>>"$tmp/rclone.log" &
      client_pid=$! ;;
    rclone-smb)
      rclone mount --config /dev/null ":smb,host=127.0.0.1,port=$port,user=root,pass=$smb_obscured:tree" "$mnt" \
        2>>"$tmp/rclone.log" &
      client_pid=$! ;;
  esac
  for _ in $(seq 200); do
    mountpoint -q "$mnt" && return 0
    sleep 0.05
  done
  echo "$client did not mount; its messages:" >&2
  tail -n 20 "$tmp/rclone.log" >&2 2>/dev/null || true
  exit 1
}

tool_cmd() {
  case "$1" in
    own) echo "$size_cmd $2" ;;
    t*) echo "$size_cmd --threads ${1#t} $2" ;;
    gdu) echo "gdu -n -s -a -p --no-prefix $2" ;;
    du) echo "du -sb $2" ;;
  esac
}
label() {
  case "$1" in
    own) echo "own choice" ;;
    t*) echo "${1#t} threads" ;;
    gdu) echo "gdu" ;;
    du) echo "du -sb" ;;
  esac
}
rule_of() {
  case "$1" in
    gdu | du) echo "$1" ;;
    *) echo orvane ;;
  esac
}

# timed KEY TOOL: one run on the fresh mount; appends wall seconds (">S" when
# stopped) to KEY.wall, Orvane's final thread count to KEY.threads; checks
# the total.
mismatches=0
timed() {
  local key=$1 tool=$2 start rc=0 got
  start=$(date +%s%N)
  # shellcheck disable=SC2046
  timeout "$limit" $(tool_cmd "$tool" "$mnt") >"$tmp/out" 2>"$tmp/err" || rc=$?
  if [[ $rc -eq 124 ]]; then
    echo ">$limit" >>"$tmp/$key.wall"
    return
  fi
  seconds_since "$start" >>"$tmp/$key.wall"
  sed -n 's/^threads \([0-9]*\) .*/\1/p' "$tmp/err" >>"$tmp/$key.threads"
  got=$(awk '{ print $1; exit }' "$tmp/out")
  if [[ $got != "${want[$(rule_of "$tool")]}" ]]; then
    echo "MISMATCH: $key printed '$got', expected ${want[$(rule_of "$tool")]}" >&2
    mismatches=$((mismatches + 1))
  fi
}

# Local totals, for comparison.
declare -A local_total
local_total[orvane]=$("$size_cmd" "$tree" 2>/dev/null | awk '{ print $1 }')
local_total[du]=$(du -sb "$tree" | awk '{ print $1 }')

echo "Tree $tree: $(field files) files in $(field folders) folders," \
  "$(field hard_links) hard links, $(field symlinks) symlinks;" \
  "machine: $cores cores (nproc), $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Servers: $(/usr/sbin/sshd -V 2>&1 | head -n 1), $(smbd --version); clients: $(sshfs --version 2>&1 | head -n 1)," \
  "$(rclone version 2>/dev/null | head -n 1), gdu $(gdu --version 2>/dev/null | sed -n 's/^Version:[[:space:]]*//p')"

keys=(own)
for n in $counts; do keys+=("t$n"); done
[[ $peers == yes ]] && keys+=(gdu du)
declare -A want
for client in $clients; do
  # What find sees through this client, with each tool's rule applied.
  mount_client "$client" "$(server_port "$client")"
  want[orvane]=$(find "$mnt" -type f -printf '%D %i %n %s\n' |
    awk '{ if ($3 > 1) { k = $1 " " $2; if (k in seen) next; seen[k] = 1 } s += $4 } END { printf "%.0f", s }')
  find "$mnt" -printf '%D %i %n %s %y\n' >"$tmp/entries"
  want[du]=$(awk '{ if ($3 > 1 && $5 != "d") { k = $1 " " $2; if (k in seen) next; seen[k] = 1 } s += $4 } END { printf "%.0f", s }' \
    "$tmp/entries")
  want[gdu]=$(awk '{ if ($3 > 1 && $5 != "d") { k = $1 " " $2; if (k in seen) next; seen[k] = 1 }
    if ($5 == "d" && $4 < 4096) $4 = 4096; s += $4 } END { printf "%.0f", s }' "$tmp/entries")
  unmount
  echo
  echo "== $client: totals through it: Orvane's rule ${want[orvane]} (local ${local_total[orvane]}), du's rule ${want[du]} (local ${local_total[du]})"

  # The proxy at 0 ms against the server's own port.
  for ((r = 1; r <= runs; r++)); do
    [[ $proxy_check == yes ]] || break
    for how in direct proxy; do
      if [[ $how == proxy ]]; then start_proxy "$client" 0; port=$proxy_port; else port=$(server_port "$client"); fi
      for tool in own t64; do
        mount_client "$client" "$port"
        timed "$client.$how.$tool" "$tool"
        unmount
      done
      stop_proxy
    done
  done
  if [[ $proxy_check == yes ]]; then
    printf '  proxy check at 0 ms, medians of %s: %-12s %10s %10s\n' "$runs" "" "direct" "via proxy"
    for tool in own t64; do
      printf '  %-45s %10s %10s\n' "$(label "$tool")" "$(wall "$client.direct.$tool")" "$(wall "$client.proxy.$tool")"
    done
  fi

  for rtt in $rtts; do
    start_proxy "$client" "$rtt"
    echo "  round trip $rtt ms, $runs rounds ..."
    for ((r = 1; r <= runs; r++)); do
      for tool in "${keys[@]}"; do
        [[ $tool == du && $r -gt 1 ]] && continue
        mount_client "$client" "$proxy_port"
        timed "$client.$rtt.$tool" "$tool"
        unmount
      done
    done
    stop_proxy
  done

  echo "  Median wall seconds (a fresh mount each run; load average now $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$(date -u '+%Y-%m-%d %H:%M UTC')):"
  printf '  %-7s' "rtt ms"
  for tool in "${keys[@]}"; do printf ' %11s' "$(label "$tool")"; done
  printf ' %13s %9s %12s %14s\n' "own/best set" "gdu/own" "own > 1.2 x" "own threads"
  for rtt in $rtts; do
    printf '  %-7s' "$rtt"
    best=
    for tool in "${keys[@]}"; do
      w=$(wall "$client.$rtt.$tool")
      printf ' %11s' "$w"
      if [[ $tool == t* && $w != '>'* ]]; then
        best=$(awk -v a="$w" -v b="${best:-1e9}" 'BEGIN { print (a < b) ? a : b }')
      fi
    done
    own=$(wall "$client.$rtt.own")
    # Rounds in which the own choice took over 1.2 times the best set count of that round.
    set_walls=()
    for n in $counts; do set_walls+=("$tmp/$client.$rtt.t$n.wall"); done
    slow=$(paste "$tmp/$client.$rtt.own.wall" "${set_walls[@]}" | tr -d '>' |
      awk '{ b = $2; for (i = 3; i <= NF; ++i) if ($i < b) b = $i; k += ($1 > 1.2 * b) } END { print k " of " NR }')
    gdu_own=-
    [[ $peers == yes ]] && gdu_own="$(ratio "$(wall "$client.$rtt.gdu")" "$own")x"
    printf ' %12sx %9s %12s %14s\n' "$(ratio "$own" "${best:-0}")" "$gdu_own" \
      "$slow" "$(sort -n "$tmp/$client.$rtt.own.threads" 2>/dev/null | tr '\n' ' ')"
  done
done

if [[ $mismatches -gt 0 ]]; then
  echo "$mismatches runs printed a total other than expected." >&2
  exit 1
fi
echo "All byte totals agree."
