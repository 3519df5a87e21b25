# mosh on loopback for the end-to-end tests: mosh-server started directly on
# a free UDP port (no ssh), mosh-client with its key inside the tests' tmux.
# Source after lib.sh; the test's EXIT trap calls stop_mosh_server.

mosh_server_pid=

# mosh-server ended, and what it runs with it: a command between it and the
# program (script(1)) outlives the server's terminal, and the program with it.
stop_mosh_server() {
  if [ -n "$mosh_server_pid" ]; then
    local children
    children=$(pgrep -P "$mosh_server_pid" || true)
    kill "$mosh_server_pid" 2>/dev/null || true
    # shellcheck disable=SC2086 # the PIDs, one word each
    [ -z "$children" ] || kill $children 2>/dev/null || true
    mosh_server_pid=
  fi
}

free_udp_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# start_mosh_server [VAR=VALUE ...] -- COMMAND...: mosh-server runs COMMAND in
# a terminal of its own (it calls itself xterm-256color; no TMUX, STY,
# COLORTERM or DISPLAY, plus the VARs given), detaches and says its port, key
# and PID; tried on five free ports. Sets mosh_port and mosh_key.
start_mosh_server() {
  local vars=()
  while [ "$1" != -- ]; do
    vars+=("$1")
    shift
  done
  shift
  local connect= port
  for _ in 1 2 3 4 5; do
    port=$(free_udp_port)
    env -u TMUX -u COLORTERM -u STY -u DISPLAY LANG=C.UTF-8 "${vars[@]}" \
      mosh-server new -c 256 -i 127.0.0.1 -p "$port" -- "$@" >"$E2E_DIR/mosh.out" 2>"$E2E_DIR/mosh.err" || true
    mosh_server_pid=$(sed -n 's/.*detached, pid = \([0-9]*\).*/\1/p' "$E2E_DIR/mosh.err")
    connect=$(grep -m1 '^MOSH CONNECT' "$E2E_DIR/mosh.out" || true)
    [ -n "$connect" ] && [ -n "$mosh_server_pid" ] && break
    stop_mosh_server
    connect=
  done
  [ -n "$connect" ] || fail "mosh-server did not start: $(cat "$E2E_DIR/mosh.out" "$E2E_DIR/mosh.err")"
  read -r _ _ mosh_port mosh_key <<<"$connect"
}

# start_mosh_client DIR: mosh-client in tmux, 80 x 25, to the server just started.
start_mosh_client() {
  start_program "$1" 80 25 MOSH_KEY="$mosh_key" MOSH_PREDICTION_DISPLAY=never -- mosh-client 127.0.0.1 "$mosh_port"
}
