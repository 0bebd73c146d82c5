#!/bin/bash
# A shared folder seen over the network: qdhost shares a folder of
# pictures as "docs", an smbd of the test's own (127.0.0.1, a free port, its
# own smb.conf and directories, an unprivileged user when the test runs as
# root) serves it with the DOS attributes stored, and smbclient shows the
# catalogue and WORK hidden and system and fetches the catalogue for the
# sqlite3 shell (the catalogue's own collation is not the shell's, so texts
# are compared as bytes). Then qdhost unshare leaves the folder as it was, its data in
# the default catalogue. Skipped (77) without smbd, smbclient or sqlite3.
#   samba_share_test.sh QDHOST QDHOST_SAMPLE
set -u
qdhost=$1
sample=$2
for tool in /usr/sbin/smbd smbclient sqlite3 python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (Debian: samba, smbclient, sqlite3)"; exit 77; }
done

top=$(mktemp -d /tmp/qddb-samba-XXXXXX)
smbd_pid=""
cleanup() {
  if [ -n "$smbd_pid" ]; then
    kill "$smbd_pid" 2>/dev/null
    wait "$smbd_pid" 2>/dev/null
  fi
  rm -rf "$top"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$top/smb/log/log.smbd" ] && tail -20 "$top/smb/log/log.smbd"
  exit 1
}

chmod 755 "$top"
export QDDB_DRIVES="C=$top/c" QDDB_LOG_DIR="$top/log" QDDB_TEMP="$top/tmp" XDG_CACHE_HOME="$top/cache"
export QDDB_SHARES="$top/shares.ini"
mkdir -p "$top/c/Docs" "$top/log" "$top/tmp" "$top/cache"
# The sample writer is a fixture, not the code tested: its font library's
# blocks, kept for the process's life, are no leak of ours.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$sample" "$top/c/Docs" >/dev/null 2>&1 || fail "no sample folder"
docs="$top/c/Docs"
before=$("$qdhost" show "$docs" -q --json | sed -n '/"items"/,$p') || fail "show"
first=$(cd "$docs" && ls -p | grep -v / | grep -iE "\.(jpg|png|tif)$" | head -1)
"$qdhost" props "$docs/$first" --key "seen over the network" >/dev/null || fail "props"
"$qdhost" share "$docs" --as docs >/dev/null || fail "share"
tr -d '\r' < "$QDDB_SHARES" | grep -qx 'docs=C:\\Docs' || fail "the share table lacks docs: $(cat "$QDDB_SHARES")"

# The server: everything of its own below $top/smb, guests mapped to the
# user it runs as.
user=$(id -un)
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chmod -R a+rX "$top/c"
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$top/smb"/{lock,state,cache,private,pid,log,ncalrpc}
cat > "$top/smb/smb.conf" <<EOF
[global]
  server role = standalone server
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  lock directory = $top/smb/lock
  state directory = $top/smb/state
  cache directory = $top/smb/cache
  private dir = $top/smb/private
  pid directory = $top/smb/pid
  ncalrpc dir = $top/smb/ncalrpc
  log file = $top/smb/log/log.%m
  map to guest = Bad User
  guest account = $user
  store dos attributes = yes
  server min protocol = SMB2
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[docs]
  path = $docs
  guest ok = yes
  read only = yes
EOF
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$top/smb"
# smbd keeps a process group of its own: when it ends it signals its
# group, which must not be the test runner's (other tests' servers).
"${run_as[@]}" /usr/sbin/smbd --foreground -s "$top/smb/smb.conf" \
  --debug-stdout -d 1 > "$top/smb/log/stdout" 2>&1 &
smbd_pid=$!
client=(smbclient "//127.0.0.1/docs" -p "$port" -N -s "$top/smb/smb.conf" -m SMB3)
for _ in $(seq 1 50); do
  "${client[@]}" -c 'ls' >/dev/null 2>&1 && break
  kill -0 "$smbd_pid" 2>/dev/null || fail "smbd ended: $(tail -5 "$top/smb/log/stdout")"
  sleep 0.2
done
for name in QD70.mdb WORK; do
  info=$("${client[@]}" -c "allinfo $name" 2>&1) || fail "allinfo $name: $info"
  attrs=$(echo "$info" | sed -n 's/^attributes: *\([A-Z]*\).*/\1/p')
  case "$attrs" in *H*S*|*S*H*) ;; *) fail "$name is not hidden and system over the share: $info" ;; esac
done
"${client[@]}" -c "get QD70.mdb $top/fetched.mdb" >/dev/null 2>&1 || fail "get QD70.mdb"
rows=$(sqlite3 "$top/fetched.mdb" "SELECT count(*) FROM folder_info WHERE hex(path_name) = hex('C:\\Docs')") || fail "sqlite3"
[ "$rows" = 1 ] || fail "the fetched catalogue holds $rows rows of C:\\Docs"
kill "$smbd_pid"
wait "$smbd_pid" 2>/dev/null
smbd_pid=""

# Where the test may mount the share (root, mount.cifs, the kernel's cifs) a
# second qdhost would read it through the mount; this test does not mount.
echo "NOTE: the mount step did not run: the test mounts nothing (it needs root, cifs-utils and the kernel's cifs)"

shown=$("$qdhost" show "$docs" -q --json | sed -n '/"items"/,$p') || fail "show while shared"
[ "$shown" = "$before" ] || fail "show lists otherwise while shared"
"$qdhost" unshare "$docs" >/dev/null || fail "unshare"
[ ! -e "$docs/QD70.mdb" ] && [ ! -e "$docs/WORK" ] || fail "the folder keeps its catalogue"
after=$("$qdhost" show "$docs" -q --json | sed -n '/"items"/,$p') || fail "show after"
[ "$after" = "$before" ] || fail "show lists otherwise after unshare"
key=$(sqlite3 "$top/c/Quilldesk/Data/QD70.mdb" \
  "SELECT count(*) FROM property_info WHERE hex(keyword_data) = hex('seen over the network')" 2>&1) || fail "sqlite3: $key"
[ "$key" -ge 1 ] || fail "the key is not in the default catalogue"
echo "PASS"
