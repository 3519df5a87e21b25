#!/usr/bin/env bash
# Too little memory, under a lowered address-space limit (ulimit -v): every
# lack of memory in the start-up (the terminal's, the renderer's, the
# console's, the first screens') ends with the fatal error: status 8, one line
# on standard error, the terminal's settings as they were and no answer of the
# terminal left for the command line; never an abort. Then the help viewer
# with room for the menu but not for its queue of lines: the message, over
# the status line (not the disabled printer choice), and the viewer after it.
source "$(dirname "$0")/lib.sh"
command -v tmux >/dev/null || { echo "SKIP: no tmux"; exit 77; }
command -v timeout >/dev/null || { echo "SKIP: no timeout"; exit 77; }
# The sanitizers reserve terabytes of address space at start: no such build
# runs under an address-space limit at all.
if ldd "$KELVORN_BIN/kelvorn" 2>/dev/null | grep -q 'lib[at]san' ||
  nm "$KELVORN_BIN/kelvorn" 2>/dev/null | grep -q ' __asan_init'; then
  echo "SKIP: a sanitizer build cannot run under an address-space limit"
  exit 77
fi

dir=$(fresh_demo)
results=$E2E_DIR/results
# From a limit too small to load the program at all, upwards in steps of
# 25 KB (the runtime's own start-up has windows of failure some 70 KB wide),
# until the program is up (still running at the logo after the
# timeout). Each run that ends on its own leaves its status, its standard
# error, the terminal's settings and whatever the terminal has sent after it.
# A limit at which even --version fails with status 127 or by SIGSEGV fails
# in the system's loader, before any of the program's code: the loader says
# so (127) or crashes in its own start-up (glibc's thread-local storage, at a
# limit a few KB wide). Any other end of --version than 0 or 8 (the fatal
# error) is a failure, as it is of the full start.
cat >"$E2E_DIR/sweep.sh" <<SWEEP
cd '$dir'
stty -g > '$E2E_DIR/stty.before'
for ((n = 3000; n <= 40000; n += 25)); do
  st=0
  (ulimit -v \$n && exec '$KELVORN_BIN/kelvorn' --version) >/dev/null 2>&1 || st=\$?
  if [ \$st = 127 ] || [ \$st = 139 ]; then echo "\$n loader \$st" >> '$results'; continue; fi
  if [ \$st != 0 ] && [ \$st != 8 ]; then echo "\$n \$st 0 --version" >> '$results'; continue; fi
  st=0
  (ulimit -v \$n && exec timeout --foreground -s TERM 3 '$KELVORN_BIN/kelvorn') 2>'$E2E_DIR/err' || st=\$?
  stray=
  if [ \$st = 8 ]; then IFS= read -r -s -t 0.1 -n 64 stray || true; fi
  printf '%s %s %s %s %q\n' \$n \$st "\$(wc -l < '$E2E_DIR/err')" "\$(stty -g)" "\$stray" >> '$results'
  [ \$st = 8 ] && cp '$E2E_DIR/err' '$E2E_DIR/err.8'
  [ \$st = 124 ] && break
done
echo SWEEP DONE
sleep 600
SWEEP
tm kill-server 2>/dev/null || true
E2E_RUNS=$((E2E_RUNS + 1))
E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_RUNS"
tm -f /dev/null new-session -d -x 80 -y 25 "bash '$E2E_DIR/sweep.sh'"
tm set-option -g status off >/dev/null
wait_for "SWEEP DONE" 120

before=$(cat "$E2E_DIR/stty.before")
fatal=0 up=0 loader=0
while read -r n st lines settings stray; do
  case $st in
    loader) loader=$((loader + 1)) ;;
    127) ;;  # the loader itself found no room: before any of the program's code
    8)
      fatal=$((fatal + 1))
      [ "$lines" = 1 ] || fail "at $n KB: $lines lines on standard error"
      [ "$settings" = "$before" ] || fail "at $n KB: terminal settings $settings, were $before"
      [ "$stray" = "''" ] || fail "at $n KB: the terminal's answer was left for the command line: $stray"
      ;;
    124) up=$n ;;
    *)
      [ "$settings" = --version ] && fail "at $n KB: --version ended with status $st"
      fail "at $n KB: status $st ($(cat "$E2E_DIR/err"))"
      ;;
  esac
done <"$results"
((up > 0)) || fail "the program never started, up to 40000 KB"
((fatal > 0)) || fail "no limit ended the start-up with the fatal error (started at $up KB)"
[ "$(cat "$E2E_DIR/err.8")" = "Run-time error 8: Insufficient memory" ] ||
  fail "the fatal error's line: $(cat "$E2E_DIR/err.8")"
[ "$(pane_flag alternate_on)" = "0" ] || fail "still on the alternate screen"
[ "$(pane_flag cursor_flag)" = "1" ] || fail "the cursor is still hidden"
pass "$fatal limits below $up KB end the start-up with status 8 and the terminal as it was ($loader below the loader's needs)"

# Room for the menu and the file, none for the queue of its lines (it takes
# its room in one piece of some 16 MB at its first line).
E2E_ADDRESS_LIMIT=$((up + 2000)) start_program "$dir" 80 25
to_menu
send M-h
wait_for "Error: Insufficient memory"
wait_settled
screen_shows "The entire file will not be displayed." || fail "not the memory message"
screen_row 23 | grep -q "Print to:" && fail "the disabled printer choice shows on the status line's row"
send Enter
wait_for "Viewing: readme.txt"
[ "$(screen_row 23 | sed 's/ *$//')" = "Viewing: readme.txt" ] || fail "status line: $(screen_row 23)"
send M-x
wait_menu
send M-x
expect_ended_cleanly 0
pass "the viewer without room for its lines: the message, then 'Viewing: readme.txt'"
