#!/usr/bin/env bash
# The help viewer in a real terminal: the file, 50 lines, printing, errors.
source "$(dirname "$0")/lib.sh"

demo=$(fresh_demo)
first_line=$(head -n 1 "$demo/readme.txt" | tr -d '\r' | sed 's/ *$//')

# The real readme.txt, scrolled, then back to the menu.
start_program "$demo" 80 25 TERM=xterm-256color KELVORN_LPT1="$E2E_DIR/printed.txt" KELVORN_COM1="|cat > '$E2E_DIR/piped.txt'"
to_menu
send M-h
wait_for "Viewing: readme.txt"
screen_row 1 | grep -qF "$first_line" || fail "the first line is not on row 1"
screen_row 24 | grep -qF "25/50 Mode" || fail "no buttons on row 24"
send PageDown
wait_settled
screen_row 1 | grep -qF "$first_line" && fail "PgDn did not scroll"
send C-Home 2>/dev/null || true

# 25/50 Mode: the terminal is asked to grow; at 50 rows the list fills it.
send M-m
wait_for "Please make this window larger"
tm resize-window -x 80 -y 50
wait_for "25/50 Mode"
screen_row 49 | grep -qF "25/50 Mode" || fail "the buttons are not on row 49"
screen_row 48 | grep -qF "Viewing: readme.txt" || fail "the status line is not on row 48"
send M-m
wait_settled
screen_row 24 | grep -qF "25/50 Mode" || fail "back at 25 rows the buttons are not on row 24"
tm resize-window -x 80 -y 25

# Print with no device chosen: the choice, LPT1, printing at once to the file target.
send M-p
wait_for "Print to:"
send Enter
wait_for "Viewing: readme.txt"
wait_file "$E2E_DIR/printed.txt"
lines=$(grep -c . "$demo/readme.txt" || true)
head -n 1 "$E2E_DIR/printed.txt" | tr -d '\r' | grep -qF "$first_line" || fail "the printout does not start with the file"
[ "$(tr -cd '\f' < "$E2E_DIR/printed.txt" | wc -c)" -ge 1 ] || fail "no form feed in the printout"
# COM1 piped to a command.
send M-p
wait_for "Print to:"
send Right Right Right Right Enter
wait_file "$E2E_DIR/piped.txt"
cmp -s "$E2E_DIR/printed.txt" "$E2E_DIR/piped.txt" || fail "the piped printout differs"
# LPT2 has no port here: not ready.
send M-p
wait_for "Print to:"
send Right Enter
wait_for "LPT2 is not ready."
wait_for "Be sure the Printer is online and attached to"
send Enter
wait_gone "LPT2 is not ready."
send M-x
wait_menu
send M-x
expect_ended_cleanly 0
pass "viewer, 50 lines, printing to a file and a command, not ready"

# A line longer than 250 bytes: refused, back to the menu.
printf 'short\r\n%0300d\r\n' 0 > "$demo/readme.txt"
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
send M-h
wait_for "The line length is greater than 250."
wait_for "No view on this file is available."
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
pass "refused long line"

# No readme.txt: the halt dialog; Continue goes back to the menu, Halt ends the program.
rm "$demo/readme.txt"
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
send M-h
wait_for "System Status Window"
wait_for "Cause: Cannot Locate Selected File"
wait_for "Error: 2 - File not found"
send Enter
wait_gone "System Status Window"
screen_text | grep -qF "Run Program" || fail "Continue did not go back to the menu"
send M-h
wait_for "System Status Window"
send M-s
wait_for "Open screens : MenuScreen"
send Enter
wait_for "Application Halted By STOP Command"
send M-h
expect_ended_cleanly 0
pass "missing readme.txt: Continue, System and Halt"
