#!/usr/bin/env bash
# MXPURGE in a real terminal: the user walks through the sample job files,
# keeps one, deletes one and quits at the third; then ends the input at the
# prompt. Checks what the screen shows and which files are left.
source "$(dirname "$0")/lib.sh"

work="$E2E_DIR/work"
mkdir -p "$work"

# The screen shows a line that is exactly TEXT.
shows_line() { screen_text | grep -qxF -- "$1"; }

# wait_count TEXT N: until the screen shows TEXT at least N times.
shown_times() { [ "$(screen_text | grep -cF -- "$1")" -ge "$2" ]; }
wait_count() { wait_until shown_times "$1" "$2" || fail "the screen never showed $2 times: $1"; }

start() { start_program "$work" 100 40 -- "$KELVORN_BIN/MXPURGE"; }

cp "$KELVORN_SOURCE"/demo/JOB1.XYZ "$KELVORN_SOURCE"/demo/JOB2.XYZ "$KELVORN_SOURCE"/demo/JOB3.XYZ "$work"/
printf '%s\r\n' " Volume in drive C is WORK" " Directory of C:\\KELVORN" "" \
  "JOB1     XYZ       640 05-03-93  10:15a" \
  "JOB2     XYZ       640 31-12-94   9:02a" \
  "JOB3     XYZ       640 01-01-95   8:00a" \
  "        3 file(s)       1920 bytes" >"$work/PURGE1.TMP"

# First run: keep JOB1, delete JOB2, quit at JOB3.
start
wait_for 'Delete the file (Y/N or Q)?   N'
shows_line 'Your KELVORN files are listed and you may delete any one as appropriate.' ||
  fail "introduction missing"
shows_line 'To Quit at any time, press "Q" and [ENTER].' || fail "quit hint missing"
shows_line 'Reference No ...: R-1001              DOS file........: JOB1.XYZ' ||
  fail "reference line of JOB1 wrong"
shows_line 'Customer Name ..: SAMPLE CUSTOMER         Purchase Order .: PO 0001' ||
  fail "customer line of JOB1 wrong"
shows_line 'Highest Item....: 03                  Date Accessed ..:  5-MAR-93' ||
  fail "item-and-date line of JOB1 wrong"

send n Enter
wait_for 'DOS file........: JOB2.XYZ'
wait_count 'Delete the file (Y/N or Q)?   N' 2
shows_line 'Delete the file (Y/N or Q)?   Nn' || fail "the typed answer is not echoed on the prompt line"
shows_line 'Highest Item....: 12                  Date Accessed ..: 31-DEC-94' ||
  fail "item-and-date line of JOB2 wrong"

send y Enter
wait_for '****** DELETED ******'
wait_for 'DOS file........: JOB3.XYZ'
wait_count 'Delete the file (Y/N or Q)?   N' 3
shows_line 'Highest Item....: 01                  Date Accessed ..: dd-mmm-yy' ||
  fail "item-and-date line of JOB3 wrong"
# No blank line anywhere between the first rule and the last prompt.
shown=$(screen_text)
first=$(grep -n 'To Quit' <<<"$shown" | cut -d: -f1)
last=$(grep -n 'Y/N or Q' <<<"$shown" | tail -n 1 | cut -d: -f1)
if sed -n "$((first + 1)),${last}p" <<<"$shown" | grep -qx ''; then fail "blank line between job files"; fi
[ "$(sed -n "$((first + 1)),${last}p" <<<"$shown" | grep -c '^=====')" -eq 3 ] || fail "expected three rules"

send q Enter
expect_ended_cleanly 0
[ -f "$work/JOB1.XYZ" ] || fail "JOB1.XYZ was kept but is gone"
[ ! -e "$work/JOB2.XYZ" ] || fail "JOB2.XYZ was confirmed but is still there"
[ -f "$work/JOB3.XYZ" ] || fail "JOB3.XYZ was shown when the user quit but is gone"
[ -f "$work/PURGE1.TMP" ] || fail "the list file is gone"

# Second run: the end-of-file key at the prompt ends the run with an error report.
start
wait_for 'DOS file........: JOB1.XYZ'
wait_for 'Delete the file (Y/N or Q)?   N'
send C-d
expect_ended_cleanly 1
wait_for 'MXPURGE(100) : run-time error F1038: READ(CON)'
wait_for '- Reached end of file'
[ -f "$work/JOB1.XYZ" ] || fail "JOB1.XYZ is gone after the end of input"

pass "purge dialogue in tmux"
