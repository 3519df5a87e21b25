#!/usr/bin/env bash
# Run Program and Purge Files: the children get a plain terminal, and the
# menu comes back exactly as it was.
source "$(dirname "$0")/lib.sh"

to_menu() {
  wait_for "Press ENTER to Continue"
  send Enter
  wait_for "Hold down alternate key and press highlighted letter."
  sleep 0.3
}

# Run Program without MXC.EXE: the menu comes back unchanged.
demo=$(fresh_demo)
rm "$demo/MXC.EXE"
start_program "$demo" 80 25 TERM=xterm-256color COLORTERM=truecolor
to_menu
before=$(screen_cells)
send M-r
sleep 0.5
after=$(screen_cells)
[ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") | cat -v | cut -c1-300 >&2; fail "the menu changed after a missing MXC.EXE"; }
send M-x
expect_ended_cleanly 0
pass "Run Program without MXC.EXE"

# A child that scribbles over the screen, changes modes and exits non-zero.
cat > "$demo/MXC.EXE" <<'CHILD'
#!/bin/sh
stty raw -echo
printf '\033[?1049h\033[41;33mSCRIBBLE\033[5;10r\033[?1000h\033[?1006h\033(0lqqk\033[2J'
i=0
while [ $i -lt 30 ]; do printf 'garbage line %d\r\n' $i; i=$((i+1)); done
echo ran > child-ran
exit 3
CHILD
chmod +x "$demo/MXC.EXE"
start_program "$demo" 80 25 TERM=xterm-256color COLORTERM=truecolor
to_menu
before=$(screen_cells)
send M-r
for _ in $(seq 100); do [ -e "$demo/child-ran" ] && break; sleep 0.05; done
[ -e "$demo/child-ran" ] || fail "the child did not run"
wait_for "Hold down alternate key and press highlighted letter."
sleep 0.5
after=$(screen_cells)
[ "$after" = "$before" ] || { diff <(echo "$before") <(echo "$after") | head >&2; fail "the menu is not restored cell for cell"; }
# The menu still takes keys.
send Down
sleep 0.2
[ "$(screen_cells)" != "$before" ] || fail "the menu does not take keys after the child"
send M-x
expect_ended_cleanly 0
pass "child that changes modes and exits non-zero"

# The sample stand-in saves a new job file.
demo=$(fresh_demo)
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
jobs_before=$(ls "$demo" | grep -ci '\.xyz$' || true)
send M-r
wait_for "sizing program stand-in"
[ "$(pane_flag alternate_on)" = "0" ] || fail "the child is not on the main screen"
[ "$(pane_flag cursor_flag)" = "1" ] || fail "the child's cursor is hidden"
send Enter
wait_for "Hold down alternate key and press highlighted letter."
jobs_after=$(ls "$demo" | grep -ci '\.xyz$')
[ "$jobs_after" = $((jobs_before + 1)) ] || fail "no new job file ($jobs_before -> $jobs_after)"
send M-x
expect_ended_cleanly 0
pass "the sizing stand-in"

# Purge Files: 2.BAT lists the job files, MXPURGE asks; the first is deleted.
if [ -x "$KELVORN_BIN/MXPURGE" ]; then
  demo=$(fresh_demo)
  mapfile -t jobs < <(job_files "$demo")
  ((${#jobs[@]} >= 2)) || fail "the sample folder has fewer than two job files"
  start_program "$demo" 80 25 TERM=xterm-256color
  to_menu
  before=$(screen_text)
  send M-p
  purge_first_job ${#jobs[@]}
  sleep 0.3
  [ "$(screen_text)" = "$before" ] || fail "the menu is not back as it was after purging"
  expect_first_purged "$demo" "${jobs[@]}"
  send M-x
  expect_ended_cleanly 0
  pass "Purge Files through 2.BAT"
fi

# The shell ignores SIGINT and SIGQUIT while a child runs; the child gets them as usual.
demo=$(fresh_demo)
cat > "$demo/MXC.EXE" <<'CHILD'
#!/bin/sh
trap 'echo child got INT > child-int' INT
kill -INT $PPID
kill -QUIT $PPID
kill -INT $$
sleep 0.2
exit 0
CHILD
chmod +x "$demo/MXC.EXE"
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
send M-r
for _ in $(seq 100); do [ -e "$demo/child-int" ] && break; sleep 0.05; done
[ -e "$demo/child-int" ] || fail "the child did not get its SIGINT"
wait_for "Hold down alternate key and press highlighted letter."
send M-x
expect_ended_cleanly 0
pass "SIGINT and SIGQUIT while a child runs"
