#!/usr/bin/env bash
# Job control from an interactive shell: a stop sent to the shell at its
# screens, Ctrl+Z in a child, a start in the background; each time the job
# stops whole, uses no CPU, gives the terminal back, and `fg` brings the
# exact screen back.
source "$(dirname "$0")/lib.sh"

kelvorn="$KELVORN_BIN/kelvorn"

# start_kelvorn DIR [COMMAND]: in a fresh shell in DIR, the shell's terminal
# settings saved, then kelvorn started (by COMMAND when given) up to its logo.
start_kelvorn() {
  local dir=$1 command=${2:-"TERM=xterm-256color '$kelvorn'"}
  start_shell "$dir" 80 25
  shell_type "stty -g > '$E2E_DIR/stty.shell'"
  shell_type "$command"
  wait_for "Press ENTER to Continue"
}

# The screen's cells, drawn whole first (Ctrl+L) as a continue draws it.
snapshot() {
  send C-l
  settled_cells_trimmed
}

# After a stop: the job's processes PID... stopped without CPU, the shell's
# prompt back with the terminal as the shell had it.
expect_job_stopped() {
  wait_for "Stopped"
  expect_stopped_flat "$@"
  wait_prompt
  expect_terminal_given_back "$E2E_DIR/stty.shell"
}

# fg, then the screen as SCREEN was, cell for cell.
resume_to() {
  local screen=$1
  shell_type fg
  local start=$SECONDS now
  while ((SECONDS - start < E2E_WAIT)); do
    now=$(settled_cells_trimmed)
    [ "$now" = "$screen" ] && return 0
  done
  diff <(echo "$screen") <(echo "$now") | head >&2
  fail "fg did not bring the screen back as it was"
}

# stop_here PID: kill -TSTP at the screen shown now; the job stops, and fg
# brings that screen back cell for cell.
stop_here() {
  local screen
  screen=$(snapshot)
  kill -TSTP "$1"
  expect_job_stopped "$1"
  resume_to "$screen"
}

demo=$(fresh_demo)

# kill -TSTP at the menu.
start_kelvorn "$demo"
to_menu
menu=$(snapshot)
pid=$(child_named kelvorn)
[ -n "$pid" ] || fail "kelvorn is not running"
kill -TSTP "$pid"
expect_job_stopped "$pid"
resume_to "$menu"
# A second stop works as the first.
kill -TSTP "$pid"
expect_job_stopped "$pid"
resume_to "$menu"
pass "kill -TSTP at the menu, then fg"

# A stop it cannot catch (SIGSTOP): the user's shell takes the terminal as it
# stands; fg continues the shell, which takes its modes back and redraws.
kill -STOP "$pid"
wait_for "Stopped"
wait_state "$pid" T
resume_to "$menu"
send Down
changed_from "$menu" || fail "keys do not reach the menu after SIGSTOP and fg"
send Up
settled_cells >/dev/null
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "SIGSTOP at the menu, then fg"

# At the logo, in the viewer, and at the printer choice.
start_kelvorn "$demo"
pid=$(child_named kelvorn)
stop_here "$pid"
to_menu
send M-h
wait_for "Viewing: readme.txt"
send PageDown
stop_here "$pid"
send M-p
wait_for "Print to:"
stop_here "$pid"
send Escape
send M-x
wait_menu
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "kill -TSTP at the logo, in the viewer and at the printer choice"

# At the halt dialog (no readme.txt).
nofile=$(fresh_demo)
rm "$nofile/readme.txt"
start_kelvorn "$nofile"
pid=$(child_named kelvorn)
to_menu
send M-h
wait_for "System Status Window"
stop_here "$pid"
send Enter
wait_gone "System Status Window"
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "kill -TSTP at the halt dialog"

# At the message window, while a large file loads, and while it prints (to a slow reader).
big=$(fresh_demo)
pad=$(printf '%0200d' 0)
seq -f "line %g of a long help file $pad" 1 65000 | sed 's/$/\r/' >"$big/readme.txt"
printf '#!/bin/sh\nwhile read -r l; do :; done\n' >"$big/slowprint"
chmod +x "$big/slowprint"
start_kelvorn "$big" "KELVORN_LPT1='|$big/slowprint' TERM=xterm-256color '$kelvorn'"
pid=$(child_named kelvorn)
to_menu
send M-h
wait_for "This is a large file"
stop_here "$pid"
# Loading takes a fraction of a second here: the stop goes out with the key
# that starts it.
send Enter
kill -TSTP "$pid"
expect_job_stopped "$pid"
shell_type fg
wait_for "Viewing: readme.txt" 60
screen_row 1 | grep -qF "line 1 of a long help file" || fail "the viewer does not show the file after fg"
send M-p
wait_for "Print to:"
send Enter
wait_for "Printing"
printer=$(pgrep -P "$pid" | head -n 1)
[ -n "$printer" ] || fail "the printer command is not running"
kill -TSTP "$pid"
expect_job_stopped "$pid" "$printer"
shell_type fg
wait_for "Printing"
send Escape
wait_for "Viewing: readme.txt"
send M-x
wait_menu
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "kill -TSTP at a message, while a large file loads and while it prints"

# Ctrl+Z in a child stops the child and the shell; fg continues both, the
# child in the foreground again; the menu comes back when it ends.
start_kelvorn "$demo"
pid=$(child_named kelvorn)
to_menu
menu=$(snapshot)
menu_text=$(screen_text)
send M-r
wait_for "sizing program stand-in"
child=$(pgrep -P "$pid" | head -n 1)
send C-z
expect_job_stopped "$pid" "$child"
shell_type fg
wait_state "$child" S
[ "$(pane_flag alternate_on)" = "0" ] || fail "the child is not on the main screen after fg"
send Enter
wait_menu
[ "$(settled_cells_trimmed)" = "$menu" ] || fail "the menu is not back as it was after the child"
if [ -x "$KELVORN_BIN/MXPURGE" ]; then
  send M-p
  wait_for "Delete the file (Y/N or Q)?"
  send C-z
  wait_for "Stopped"
  purge=$(pgrep -P "$pid" -x MXPURGE || true)
  expect_job_stopped "$pid" ${purge:+"$purge"}
  shell_type fg
  wait_settled 200
  send q Enter
  wait_menu
  # The focus is on Purge Files now: the text is the menu's.
  settled_cells >/dev/null
  [ "$(screen_text)" = "$menu_text" ] || fail "the menu is not back as it was after MXPURGE"
fi
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "Ctrl+Z in a child, then fg"

# Started from a shell without job control, not a process group leader: the
# stop still reaches the user's shell as the job's.
start_kelvorn "$demo" "sh -c \"TERM=xterm-256color '$kelvorn'; true\""
sh_pid=$(child_named sh)
pid=$(child_named kelvorn "$sh_pid")
[ -n "$pid" ] || fail "kelvorn is not running under sh"
to_menu
menu=$(snapshot)
send M-r
wait_for "sizing program stand-in"
child=$(pgrep -P "$pid" | head -n 1)
send C-z
expect_job_stopped "$pid" "$sh_pid" "$child"
shell_type fg
wait_state "$child" S
send Enter
wait_menu
[ "$(settled_cells_trimmed)" = "$menu" ] || fail "the menu is not back as it was"
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "Ctrl+Z in a child under sh -c, then fg"

# Started in the background: it waits, stopped, without touching the terminal.
start_shell "$demo" 80 25
shell_type "stty -g > '$E2E_DIR/stty.shell'"
shell_type "TERM=xterm-256color '$kelvorn' &"
wait_prompt
pid=$(child_named kelvorn)
[ -n "$pid" ] || fail "kelvorn is not running"
expect_stopped_flat "$pid"
expect_terminal_given_back "$E2E_DIR/stty.shell"
shell_type fg
to_menu
send M-x
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
pass "started in the background, then fg"

# Without a job-control shell above it (its process group orphaned, as in a
# bare terminal), a stop is discarded by the system: the shell goes straight
# back to its screen and sleeps.
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
menu=$(snapshot)
pid=$(program_pid)
kill -TSTP "$pid"
# The stop gives the terminal back and takes it again at once; a slow machine
# may show the plain screen for a moment first.
back=no
for ((i = 0; i < 50; i++)); do
  [ "$(settled_cells_trimmed)" = "$menu" ] && { back=yes; break; }
  sleep 0.1
done
[ "$back" = yes ] || fail "the menu is not back after a discarded stop"
ticks=$(proc_ticks "$pid")
sleep 1
(($(proc_ticks "$pid") - ticks < 20)) || fail "the shell is busy after a discarded stop"
[ "$(proc_state "$pid")" = S ] || fail "the shell is in state $(proc_state "$pid") after a discarded stop"
send M-x
expect_ended_cleanly 0
pass "a stop in an orphaned process group"
