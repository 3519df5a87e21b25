#!/usr/bin/env bash
# kelvorn over ssh, against a private sshd on loopback (its own host key,
# config and authorized key, on a free port, ended by its PID): without -t
# there is no terminal, and the one line says so and how to get one, with a
# non-zero status; with -t the logo comes and Alt+X ends cleanly.
source "$(dirname "$0")/lib.sh"

missing=()
for tool in sshd ssh ssh-keygen; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIP: no ${missing[*]} here (apt-get install openssh-server openssh-client)"
  exit 77
fi
sshd_bin=$(command -v sshd || echo /usr/sbin/sshd)

keys=$E2E_DIR/ssh
mkdir -m 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -f "$keys/host" >/dev/null
ssh-keygen -q -t ed25519 -N '' -f "$keys/user" >/dev/null
cp "$keys/user.pub" "$keys/authorized_keys"
# sshd drops its privileges into this folder when started as root.
[ "$(id -u)" != 0 ] || mkdir -p /run/sshd

sshd_pid=
stop_sshd() {
  if [ -n "$sshd_pid" ]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
    sshd_pid=
  fi
}
trap 'stop_sshd; e2e_cleanup' EXIT

# A free port: the kernel picks one; another program may take it before sshd
# does, so a few tries.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
for try in 1 2 3 4 5; do
  port=$(free_port)
  cat >"$keys/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $keys/host
AuthorizedKeysFile $keys/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
PidFile none
MaxSessions 4
MaxStartups 4
LoginGraceTime 20
CONF
  "$sshd_bin" -D -e -f "$keys/sshd_config" 2>"$keys/sshd.log" &
  sshd_pid=$!
  E2E_WAIT=5 wait_until grep -q "Server listening" "$keys/sshd.log" && break
  stop_sshd
done
[ -n "$sshd_pid" ] || fail "sshd did not start: $(cat "$keys/sshd.log")"

ssh_options=(-F /dev/null -p "$port" -i "$keys/user" -o IdentitiesOnly=yes -o BatchMode=yes
  -o StrictHostKeyChecking=no -o UserKnownHostsFile="$keys/known_hosts" -o LogLevel=ERROR -o ConnectTimeout=10)

dir=$(fresh_demo)
remote="cd '$dir' && LANG=C.UTF-8 exec '$KELVORN_BIN/kelvorn'"

# Without -t: no terminal on the far side.
status=0
timeout 30 ssh "${ssh_options[@]}" 127.0.0.1 "$remote" </dev/null >"$E2E_DIR/out" 2>"$E2E_DIR/err" || status=$?
[ "$status" = 2 ] || fail "kelvorn without a terminal ended with status $status, wanted 2"
[ "$status" != 255 ] || fail "ssh itself failed: $(cat "$E2E_DIR/err")"
want='kelvorn: standard input and output must be a terminal (over ssh, ask for one: ssh -t)'
grep -qxF "$want" "$E2E_DIR/err" || fail "without -t, stderr was: $(cat "$E2E_DIR/err")"
[ ! -s "$E2E_DIR/out" ] || fail "without a terminal something was written: $(od -c "$E2E_DIR/out" | head)"
pass "ssh without -t: $want (status $status)"

# With -t, in a real terminal: the logo, then the menu, and Alt+X ends.
start_program "$dir" 80 25 -- ssh -t "${ssh_options[@]}" 127.0.0.1 "$remote"
to_menu
send M-x
expect_ended_cleanly 0
pass "ssh -t: the logo, the menu and a clean end"
