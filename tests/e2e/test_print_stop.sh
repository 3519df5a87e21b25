#!/usr/bin/env bash
# Esc while printing to a slow printer, to a command that never reads, and to
# a FIFO nobody reads: the viewer answers at once, few lines go out after
# Esc, and no printing command is left behind, not even as a zombie.
source "$(dirname "$0")/lib.sh"

# Lines the printer printed (the slow one writes them to a file).
count_lines() { if [ -f "$1" ]; then wc -l < "$1"; else echo 0; fi; }

# Until the file holds at least N lines.
has_lines() { (($(count_lines "$1") >= $2)); }
wait_lines() {
  local file=$1 n=$2
  wait_until has_lines "$file" "$n" ||
    fail "the printer never printed $n lines (it has $(count_lines "$file"))"
}

# Whether the process runs (is there and no zombie: an orphan's waits for whoever adopted it).
running() {
  local state
  state=$(ps -o stat= -p "$1" 2> /dev/null) || return 1
  [ -n "$state" ] && [[ $state != Z* ]]
}

# Whether the process PID has the FIFO open.
holds_fifo() { ls -l "/proc/$1/fd" 2> /dev/null | grep -q printer.fifo; }

gone() { ! running "$1"; }

# The program's children that are left (zombies included).
children_left() { ps -o pid=,stat=,args= --ppid "$1" || true; }

# Print on LPT1 from the viewer: Alt+P, the first radio.
start_printing() {
  to_menu
  send M-h
  wait_for "Viewing: readme.txt"
  send M-p
  wait_for "Print to:"
  send Enter
  wait_for "Printing: readme.txt"
}

# Esc, answered with the viewer (not the menu: Esc is not taken as Exit) within LIMIT seconds.
esc_answered() {
  local limit=$1
  send Escape
  wait_for "Viewing: readme.txt" "$limit"
  screen_text | grep -qF "25/50 Mode" || fail "the viewer is gone after Esc"
}

leave() {
  send M-x
  wait_menu
  send M-x
  expect_ended_cleanly 0
}

lines_file() {
  local n=$1 out=$2 i
  for ((i = 1; i <= n; i++)); do printf 'line %d of the help file\r\n' "$i"; done > "$out"
}

# A printer taking 10 ms a line: Esc after 80 of 202 lines.
demo=$(fresh_demo)
lines_file 202 "$demo/readme.txt"
out="$E2E_DIR/slow.out"
cat > "$E2E_DIR/slow-printer" <<SH
#!/bin/sh
while IFS= read -r line; do printf '%s\n' "\$line" >> '$out'; sleep 0.01; done
SH
chmod +x "$E2E_DIR/slow-printer"
start_program "$demo" 80 25 TERM=xterm-256color KELVORN_LPT1="|$E2E_DIR/slow-printer"
start_printing
wait_lines "$out" 80
at_esc=$(count_lines "$out")
esc_answered 2
pid=$(program_pid)
sleep 1  # whatever is still to come has come
after=$(($(count_lines "$out") - at_esc))
((after <= 60)) || fail "$after lines printed after Esc (of $((202 - at_esc)) left)"
left=$(children_left "$pid")
[ -z "$left" ] || fail "the printing command is left: $left"
leave
echo "slow printer: Esc after $at_esc lines, $after more after it"

# A command that never reads and does not end (its shell forks it).
demo=$(fresh_demo)
lines_file 3000 "$demo/readme.txt"
start_program "$demo" 80 25 TERM=xterm-256color KELVORN_LPT1="|sleep 30; :"
start_printing
pid=$(program_pid)
printer=$(pgrep -P "$pid" | head -n 1)
[ -n "$printer" ] || fail "the printing command did not start"
# Its shell runs sleep as a child of its own.
sleeper=""
for _ in $(seq 100); do sleeper=$(pgrep -P "$printer" | head -n 1) && [ -n "$sleeper" ] && break; sleep 0.05; done
esc_answered 2
kill -0 "$printer" 2> /dev/null && fail "the printing command lives on: $(ps -o pid=,stat=,args= -p "$printer")"
if [ -n "$sleeper" ]; then
  wait_until gone "$sleeper" || fail "the command's child lives on: $(ps -o pid=,stat=,args= -p "$sleeper")"
fi
left=$(children_left "$pid")
[ -z "$left" ] || fail "the printing command is left: $left"
leave

# A FIFO held open by a reader that never reads: it fills, then takes nothing.
demo=$(fresh_demo)
lines_file 3000 "$demo/readme.txt"
mkfifo "$E2E_DIR/printer.fifo"
python3 -c 'import os, sys, time; fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK); time.sleep(120)' \
  "$E2E_DIR/printer.fifo" &
holder=$!
wait_until holds_fifo "$holder" || fail "the reader never opened the FIFO"
start_program "$demo" 80 25 TERM=xterm-256color KELVORN_LPT1="$E2E_DIR/printer.fifo"
start_printing
# While the FIFO is full the screen works: Tab from Print to Exit to the list, which scrolls.
send Tab Tab PageDown
wait_for "line 22 of the help file"
screen_text | grep -qF "Printing: readme.txt" || fail "printing ended by itself on a full FIFO"
esc_answered 2
# The screen is live again: the list (Tab from Exit, where Esc left the focus) scrolls.
send Tab PageDown
wait_for "line 43 of the help file"
leave
kill "$holder" 2> /dev/null || true

pass "Esc stops printing at once on a slow printer, a command that never reads and an unread FIFO"
