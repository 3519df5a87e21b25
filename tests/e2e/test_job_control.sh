#!/usr/bin/env bash
# Job control from an interactive shell: a stop sent to the shell at its
# screens, Ctrl+Z in a child, a start in the background; each time the job
# stops whole, uses no CPU, gives the terminal back, and `fg` brings the
# exact screen back.
source "$(dirname "$0")/lib.sh"

kelvorn="$KELVORN_BIN/kelvorn"

# In a fresh shell in DIR: the shell's terminal settings saved, then kelvorn
# started with the rest of the arguments as its command line's start.
start_kelvorn() {
  local dir=$1
  shift
  start_shell "$dir" 80 25
  shell_type "stty -g > '$E2E_DIR/stty.shell'"
  shell_type "${*:+$* }TERM=xterm-256color '$kelvorn'"
  wait_for "Press ENTER to Continue"
}

to_menu() {
  send Enter
  wait_for "Hold down alternate key and press highlighted letter."
}

# stop_and_resume PID...: the first is kelvorn; a stop (already sent) leaves
# all of them stopped, the terminal given back; fg brings back SCREEN.
resume_to() {
  local screen=$1
  shell_type fg
  local start=$SECONDS now
  while ((SECONDS - start < E2E_WAIT)); do
    now=$(settled_cells)
    [ "$now" = "$screen" ] && return 0
  done
  diff <(echo "$screen") <(echo "$now") | head >&2
  fail "fg did not bring the screen back as it was"
}

demo=$(fresh_demo)

# kill -TSTP at the menu.
start_kelvorn "$demo"
to_menu
menu=$(settled_cells)
pid=$(child_named kelvorn)
[ -n "$pid" ] || fail "kelvorn is not running"
kill -TSTP "$pid"
wait_for "Stopped"
expect_stopped_flat "$pid"
wait_prompt
expect_terminal_given_back "$E2E_DIR/stty.shell"
resume_to "$menu"
pass "kill -TSTP at the menu, then fg"
