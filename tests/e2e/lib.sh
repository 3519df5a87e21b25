# Shared helpers of the end-to-end tests: the real programs in a real
# terminal (tmux), typed at with send-keys and read with capture-pane.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"

# A private tmux server for each program run (start_program makes the next),
# so that no run meets the previous server while it shuts down.
E2E_SOCKET_BASE="kv-e2e-$$-${RANDOM}"
E2E_RUNS=0
E2E_SOCKET="$E2E_SOCKET_BASE-0"
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kv-e2e.XXXXXX")
E2E_WAIT=${E2E_WAIT:-10}
# The programs write UTF-8 only where the locale says so: the tests run in a
# UTF-8 locale unless they name another.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE KELVORN_CHARSET

e2e_cleanup() {
  local i
  for ((i = 0; i <= E2E_RUNS; i++)); do tmux -L "$E2E_SOCKET_BASE-$i" kill-server 2>/dev/null || true; done
  chmod -R u+w "$E2E_DIR" 2>/dev/null || true
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

tm() { tmux -L "$E2E_SOCKET" "$@"; }

screen_text() { tm capture-pane -p 2>/dev/null; }
# With the colours, as SGR sequences.
screen_colours() { tm capture-pane -p -e 2>/dev/null; }
# Every cell as the eye sees it (a blank's foreground does not show).
screen_cells() { screen_colours | python3 "$KELVORN_SOURCE/tests/e2e/cells.py"; }
# Every cell, the blanks at the ends of the rows too.
screen_cells_every() { tm capture-pane -p -e -N 2>/dev/null | python3 "$KELVORN_SOURCE/tests/e2e/cells.py" --every; }
pane_flag() { tm display-message -p "#{$1}"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- the screen:" >&2
  screen_text >&2 || true
  exit 1
}

# A fresh copy of the sample folder, with MXPURGE where 2.BAT finds it.
fresh_demo() {
  local dir="$E2E_DIR/demo.$RANDOM"
  mkdir -p "$dir"
  cp -r "$KELVORN_SOURCE/demo/." "$dir/"
  [ -x "$KELVORN_BIN/MXPURGE" ] && cp "$KELVORN_BIN/MXPURGE" "$dir/"
  echo "$dir"
}

# A copy of the built kelvorn with no share/kelvorn beside it, so no
# installed style file either: the identity colours where a folder has none.
lone_kelvorn() {
  local bin="$E2E_DIR/lone/bin"
  if [ ! -x "$bin/kelvorn" ]; then
    mkdir -p "$bin"
    cp "$KELVORN_BIN/kelvorn" "$bin/"
  fi
  echo "$bin/kelvorn"
}

# start_program DIR COLUMNS ROWS [VAR=value ...] [-- PROGRAM [ARGUMENT ...]]
# Runs the program (kelvorn unless given) in DIR in a new terminal of that
# size, recording the terminal's settings before and after and the exit status.
start_program() {
  local dir=$1 cols=$2 rows=$3
  shift 3
  local program="$KELVORN_BIN/kelvorn" vars=() args=()
  while (($#)); do
    if [ "$1" = "--" ]; then
      program=$2
      shift 2
      args=("$@")
      break
    fi
    vars+=("$1")
    shift
  done
  # A new server for every run: reusing the name of one that is still going
  # away can find it dying ("server exited unexpectedly").
  tm kill-server 2>/dev/null || true
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_RUNS"
  rm -f "$E2E_DIR/status" "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
  {
    echo "cd '$dir'"
    echo "stty -g > '$E2E_DIR/stty.before'"
    # With E2E_ADDRESS_LIMIT (KB), the program alone runs under that limit.
    [ -z "${E2E_ADDRESS_LIMIT:-}" ] || printf '(ulimit -v %s && exec ' "$E2E_ADDRESS_LIMIT"
    printf 'env'
    # (printf with no arguments would still print one empty word)
    ((${#vars[@]} == 0)) || printf " '%s'" "${vars[@]}"
    printf " '%s'" "$program" "${args[@]+"${args[@]}"}"
    [ -z "${E2E_ADDRESS_LIMIT:-}" ] || printf ')'
    printf '\n'
    echo "echo \$? > '$E2E_DIR/status'"
    echo "stty -g > '$E2E_DIR/stty.after'"
    echo "echo PROGRAM ENDED"
    echo "sleep 600"
  } > "$E2E_DIR/run.sh"
  tm -f /dev/null new-session -d -x "$cols" -y "$rows" "bash '$E2E_DIR/run.sh'"
  tm set-option -g status off >/dev/null
}

# wait_until COMMAND...: until COMMAND succeeds; false when it has not after
# E2E_WAIT seconds.
wait_until() {
  local start=$SECONDS
  while ((SECONDS - start < E2E_WAIT)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

screen_shows() { screen_text | grep -qF -- "$1"; }
screen_lacks() { ! screen_shows "$1"; }

# wait_for TEXT [SECONDS]: until the screen shows TEXT.
wait_for() { E2E_WAIT=${2:-$E2E_WAIT} wait_until screen_shows "$1" || fail "the screen never showed: $1"; }

# wait_gone TEXT [SECONDS]: until the screen no longer shows TEXT.
wait_gone() { E2E_WAIT=${2:-$E2E_WAIT} wait_until screen_lacks "$1" || fail "the screen still shows: $1"; }

# wait_file FILE: until FILE is there with something in it.
wait_file() { wait_until test -s "$1" || fail "nothing was written to $1"; }

# The line under the shell's menu.
E2E_MENU_LINE="Hold down alternate key and press highlighted letter."
wait_menu() { wait_for "$E2E_MENU_LINE"; }

# From the logo to the menu, drawn whole.
to_menu() {
  wait_for "Press ENTER to Continue"
  send Enter
  wait_menu
  wait_settled
}

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME//[.,]/}"; }

# wait_settled [MILLISECONDS]: until the screen, colours and all, has not
# changed for that long (300 unless given), at most E2E_WAIT seconds.
wait_settled() {
  local quiet_us=$((${1:-300} * 1000)) start=$SECONDS last now since
  last=$(screen_colours)
  since=$(now_us)
  while ((SECONDS - start < E2E_WAIT)); do
    sleep 0.05
    now=$(screen_colours)
    if [ "$now" != "$last" ]; then
      last=$now
      since=$(now_us)
    elif (($(now_us) - since >= quiet_us)); then
      return 0
    fi
  done
  fail "the screen never settled"
}

# The program running in this test's terminal (not another test's).
program_pid() { pgrep -P "$(pane_flag pane_pid)" | head -n 1; }

send() { tm send-keys "$@"; }
# Raw bytes typed at the program (escape sequences such as mouse reports).
send_raw() { tm send-keys -l "$1"; }

# The row (1-based) of the screen, as text.
screen_row() { screen_text | sed -n "${1}p"; }

wait_ended() { wait_for "PROGRAM ENDED" "${1:-$E2E_WAIT}"; }

# After the program ended: its status, the terminal's settings unchanged,
# the main screen back and the cursor shown.
expect_ended_cleanly() {
  local want_status=${1:-0}
  wait_ended
  local status
  status=$(cat "$E2E_DIR/status")
  [ "$status" = "$want_status" ] || fail "exit status $status, wanted $want_status"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" ||
    fail "terminal settings changed: $(cat "$E2E_DIR/stty.before") -> $(cat "$E2E_DIR/stty.after")"
  [ "$(pane_flag alternate_on)" = "0" ] || fail "still on the alternate screen"
  [ "$(pane_flag cursor_flag)" = "1" ] || fail "the cursor is still hidden"
  [ "$(pane_flag mouse_any_flag)" = "0" ] || fail "mouse reporting is still on"
}

pass() { echo "PASS: $*"; }

# The cells once the screen has stopped changing.
settled_cells() {
  wait_settled 150
  screen_cells
}

# The job files of the folder DIR (*.XYZ, any case), sorted, one a line.
job_files() { (cd "$1" && ls | grep -i '\.xyz$' | sort); }

# In MXPURGE after Alt+P on the menu: yes to the first of COUNT job files,
# Enter (keep) for the others, until the menu is back.
purge_first_job() {
  local count=$1 i
  wait_for "Your KELVORN files are listed"
  wait_for "Delete the file (Y/N or Q)?"
  send y Enter
  wait_for "****** DELETED ******"
  for ((i = 1; i < count; i++)); do
    wait_settled 200
    send Enter
  done
  wait_menu
}

# expect_first_purged DIR JOB...: the first job file is gone, the others are kept.
expect_first_purged() {
  local dir=$1 first=$2 job
  shift 2
  [ ! -e "$dir/$first" ] || fail "the confirmed job file $first is still there"
  for job in "$@"; do
    [ -e "$dir/$job" ] || fail "job file $job was deleted without a yes"
  done
}

# start_shell DIR COLUMNS ROWS: an interactive bash, with job control, in a
# new terminal of that size, in DIR; its prompt is "kv$ ".
start_shell() {
  local dir=$1 cols=$2 rows=$3
  tm kill-server 2>/dev/null || true
  E2E_RUNS=$((E2E_RUNS + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_RUNS"
  # No history file: a bash that writes one as the test's clean-up ends it
  # would race the removal of E2E_DIR.
  tm -f /dev/null new-session -d -x "$cols" -y "$rows" -c "$dir" \
    "env -i HOME='$E2E_DIR' HISTFILE= PATH='$PATH' TERM=tmux-256color PS1='kv\$ ' bash --norc --noprofile -i"
  tm set-option -g status off >/dev/null
  wait_for 'kv$'
}

# Types a command line at the shell.
shell_type() {
  tm send-keys -l "$1"
  tm send-keys Enter
}

# The shell's prompt is back, with nothing typed after it.
at_prompt() { screen_text | sed '/^$/d' | tail -n 1 | grep -qx 'kv\$ *'; }
wait_prompt() { E2E_WAIT=${1:-$E2E_WAIT} wait_until at_prompt || fail "the shell's prompt did not come back"; }

# Settled cells with the blanks at the end of each row left out: tmux
# captures blanks that a clear left and blanks that were written differently
# (the first without their colour), and a redraw clears where the first
# drawing wrote.
settled_cells_trimmed() { settled_cells | sed -E 's/(\[ \/[^]]*\])+$//'; }

# until the trimmed cells differ from CELLS (false when they never do).
changed_from() {
  local start=$SECONDS
  while ((SECONDS - start < E2E_WAIT)); do
    [ "$(settled_cells_trimmed)" != "$1" ] && return 0
  done
  return 1
}

# The process of that name that the pane's shell started, and its children.
child_named() { pgrep -P "${2:-$(pane_flag pane_pid)}" -x "$1" | head -n 1; }
# A process's state letter (R, S, T ...) and its CPU time in clock ticks.
proc_state() { sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1; }
proc_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# wait_state PID LETTER: until the process is in that state.
in_state() { [ "$(proc_state "$1" 2>/dev/null)" = "$2" ]; }
wait_state() { wait_until in_state "$1" "$2" || fail "process $1 is in state $(proc_state "$1" 2>/dev/null), not $2"; }

# expect_stopped_flat PID...: each is stopped and uses no CPU over a second.
expect_stopped_flat() {
  local pid before=()
  for pid in "$@"; do
    wait_state "$pid" T
    before+=("$(proc_ticks "$pid")")
  done
  sleep 1
  local i=0
  for pid in "$@"; do
    [ "$(proc_state "$pid")" = T ] || fail "process $pid left the stopped state"
    [ "$(proc_ticks "$pid")" = "${before[$i]}" ] || fail "process $pid used CPU while stopped"
    i=$((i + 1))
  done
}

# The terminal as the shell has it now equals the settings in FILE, on the
# main screen with the cursor shown and the mouse off.
expect_terminal_given_back() {
  rm -f "$E2E_DIR/stty.now"
  shell_type "stty -g > '$E2E_DIR/stty.now'"
  wait_file "$E2E_DIR/stty.now"
  cmp -s "$1" "$E2E_DIR/stty.now" || fail "terminal settings changed: $(cat "$1") -> $(cat "$E2E_DIR/stty.now")"
  [ "$(pane_flag alternate_on)" = "0" ] || fail "still on the alternate screen"
  [ "$(pane_flag cursor_flag)" = "1" ] || fail "the cursor is still hidden"
  [ "$(pane_flag mouse_any_flag)" = "0" ] || fail "mouse reporting is still on"
}
