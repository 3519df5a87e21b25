#!/usr/bin/env bash
# 25/50 lines asks the terminal for each size it switches to, and for the
# size it had at start when the viewer ends and on every way out. tmux
# ignores the requests, so they are read from what the program wrote; so is
# the end on a terminal type without an alternate screen.
source "$(dirname "$0")/lib.sh"

record="$E2E_DIR/written"
grow=$'\e[8;50;80t'
shrink=$'\e[8;25;80t'
leave=$'\e[?1049l'

# count TEXT: how often the program has written TEXT.
count() { python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(sys.argv[2].encode()))' "$record" "$1"; }

# wait_count TEXT N: until the program has written TEXT N times.
wrote_times() { [ "$(count "$1")" = "$2" ]; }
wait_count() {
  wait_until wrote_times "$1" "$2" ||
    fail "wrote $(printf '%q' "$1") $(count "$1") times, wanted $2"
}

# What the program wrote after it left the alternate screen for the last time.
after_leaving() {
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
at = data.rfind(sys.argv[2].encode())
sys.stdout.write(repr(data[at:]) if at >= 0 else "never left")' "$record" "$leave"
}

start_viewer() {
  : >"$record"
  start_program "$(fresh_demo)" 80 25 TERM="${1:-xterm-256color}"
  tm pipe-pane -O "cat >> '$record'"
  to_menu
  send M-h
  wait_for "Viewing: readme.txt"
}

# Every switch asks for its size; SIGTERM in 50 lines asks for 25 again after leaving.
start_viewer
[ "$(count "$grow")$(count "$shrink")" = "00" ] || fail "a size was asked for before any switch"
send M-m
wait_count "$grow" 1
wait_for "Please make this window larger"  # tmux stays 25 rows: the notice as before
send M-m
wait_count "$shrink" 1
wait_for "25/50 Mode"
send M-m
wait_count "$grow" 2
kill -TERM "$(program_pid)"
expect_ended_cleanly 143
tail=$(after_leaving)
grep -qF "\\x1b[8;25;80t" <<<"$tail" || fail "SIGTERM in 50 lines did not ask for 25 rows on leaving: $tail"
pass "each switch asks for its size; SIGTERM asks for the start size"

# The viewer ended in 50 lines asks for 25; the end from the menu then asks nothing more.
start_viewer
send M-m
wait_count "$grow" 1
tm resize-window -x 80 -y 50
wait_for "25/50 Mode"
send M-x
wait_count "$shrink" 1
tm resize-window -x 80 -y 25
wait_menu
send M-x
expect_ended_cleanly 0
[ "$(count "$shrink")" = 1 ] || fail "the end asked for 25 rows though the terminal was asked for them already"
pass "the viewer's end asks for the start size"

# The Linux console has no alternate screen: the cursor ends below the last frame.
# xterm has one: the cursor is where the main screen had it.
for term in linux xterm-256color; do
  start_viewer "$term"
  send M-x
  wait_menu
  send M-x
  expect_ended_cleanly 0
  tail=$(after_leaving)
  if [ "$term" = linux ]; then
    grep -qF '\x1b[999;1H\r\n' <<<"$tail" || fail "TERM=linux: the cursor is not put below the frame: $tail"
  else
    grep -qF '999;1H' <<<"$tail" && fail "TERM=$term: the cursor was moved on leaving the alternate screen"
  fi
done
pass "without an alternate screen the cursor ends below the frame"
