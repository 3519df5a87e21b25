#!/usr/bin/env bash
# Two users' menus in one working folder (two tmux windows): while one runs
# Purge Files, the other's Purge Files gets the message window and runs
# nothing; once the first purge is over, the second may purge.
source "$(dirname "$0")/lib.sh"

dir=$(fresh_demo)
jobs_before=$(job_files "$dir")

# The first user's menu in window 0, the second's in window 1 of the same server.
start_program "$dir" 80 25
tm new-window -d -t "=0:1" "cd '$dir' && exec env TERM=xterm-256color '$KELVORN_BIN/kelvorn'"
text_of() { tm capture-pane -p -t "=0:$1" 2>/dev/null; }
shows_in() { text_of "$1" | grep -qF -- "$2"; }
wait_in() {
  wait_until shows_in "$1" "$2" || {
    echo "--- window $1:" >&2
    text_of "$1" >&2
    fail "window $1 never showed: $2"
  }
}
menu_in() {
  wait_in "$1" "Press ENTER to Continue"
  tm send-keys -t "=0:$1" Enter
  wait_in "$1" "$E2E_MENU_LINE"
}
menu_in 0
menu_in 1

# The first user purges, and stops at MXPURGE's first question.
tm send-keys -t "=0:0" M-p
wait_in 0 "Delete the file (Y/N or Q)?"

# The second user's Purge Files meanwhile: the message, and nothing run.
tm send-keys -t "=0:1" M-p
wait_in 1 "Another user is purging files in this folder."
shows_in 1 "Delete the file" && fail "the second purge ran beside the first"
[ "$(job_files "$dir")" = "$jobs_before" ] || fail "job files changed"
tm send-keys -t "=0:1" Enter
lacks_in() { ! shows_in "$1" "$2"; }
wait_until lacks_in 1 "Another user is purging files in this folder." || fail "the message window did not close"
wait_in 1 "$E2E_MENU_LINE"

# The first purge ends (Q): the second user may purge now.
tm send-keys -t "=0:0" q Enter
wait_in 0 "$E2E_MENU_LINE"
tm send-keys -t "=0:1" M-p
wait_in 1 "Delete the file (Y/N or Q)?"
tm send-keys -t "=0:1" q Enter
wait_in 1 "$E2E_MENU_LINE"
[ "$(job_files "$dir")" = "$jobs_before" ] || fail "job files changed"
[ -e "$dir/.kelvorn-purge.lock" ] || fail "the lock file is not in the folder"
pass "one purge at a time in a folder, the other told why"
