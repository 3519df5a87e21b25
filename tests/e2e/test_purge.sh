#!/usr/bin/env bash
# MXPURGE in a real terminal: the user walks through the sample job files,
# keeps one, deletes one and quits at the third; then ends the input at the
# prompt. Checks what the screen shows and which files are left.
set -euo pipefail

bin=${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}
src=${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-e2e-purge.XXXXXX")
# A private tmux server for each run, so that no run waits on another's shutdown.
run=0
socket="kv-$$-purge-$run"
tmux_() { tmux -L "$socket" "$@"; }
cleanup() {
  local i
  for ((i = 0; i <= run; i++)); do tmux -L "kv-$$-purge-$i" kill-server 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  tmux_ capture-pane -p -t purge >&2 2>/dev/null || true
  exit 1
}

screen() { tmux_ capture-pane -p -t purge; }

# Waits (at most about 10 s) until the screen holds the text.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "the screen never showed: $1"
}

# Waits until the screen shows the text `count` times.
wait_count() {
  local i
  for ((i = 0; i < 200; i++)); do
    [ "$(screen | grep -cF -- "$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  fail "the screen never showed $2 times: $1"
}

start() {
  tmux_ kill-server 2>/dev/null || true  # the previous run's server, if any
  run=$((run + 1))
  socket="kv-$$-purge-$run"
  tmux_ -f /dev/null new-session -d -s purge -x 100 -y 40 -c "$work" \
    "'$bin/MXPURGE'; echo \"[exit \$?]\"; exec sleep 600"
}

cp "$src"/demo/JOB1.XYZ "$src"/demo/JOB2.XYZ "$src"/demo/JOB3.XYZ "$work"/
printf '%s\r\n' " Volume in drive C is WORK" " Directory of C:\\KELVORN" "" \
  "JOB1     XYZ       640 05-03-93  10:15a" \
  "JOB2     XYZ       640 31-12-94   9:02a" \
  "JOB3     XYZ       640 01-01-95   8:00a" \
  "        3 file(s)       1920 bytes" >"$work/PURGE1.TMP"

# First run: keep JOB1, delete JOB2, quit at JOB3.
start
wait_for 'Delete the file (Y/N or Q)?   N'
screen | grep -qxF 'Your KELVORN files are listed and you may delete any one as appropriate.' ||
  fail "introduction missing"
screen | grep -qxF 'To Quit at any time, press "Q" and [ENTER].' || fail "quit hint missing"
screen | grep -qxF 'Reference No ...: R-1001              DOS file........: JOB1.XYZ' ||
  fail "reference line of JOB1 wrong"
screen | grep -qxF 'Customer Name ..: SAMPLE CUSTOMER         Purchase Order .: PO 0001' ||
  fail "customer line of JOB1 wrong"
screen | grep -qxF 'Highest Item....: 03                  Date Accessed ..:  5-MAR-93' ||
  fail "item-and-date line of JOB1 wrong"

tmux_ send-keys -t purge n Enter
wait_for 'DOS file........: JOB2.XYZ'
wait_count 'Delete the file (Y/N or Q)?   N' 2
screen | grep -qxF 'Delete the file (Y/N or Q)?   Nn' || fail "the typed answer is not echoed on the prompt line"
screen | grep -qxF 'Highest Item....: 12                  Date Accessed ..: 31-DEC-94' ||
  fail "item-and-date line of JOB2 wrong"

tmux_ send-keys -t purge y Enter
wait_for '****** DELETED ******'
wait_for 'DOS file........: JOB3.XYZ'
wait_count 'Delete the file (Y/N or Q)?   N' 3
screen | grep -qxF 'Highest Item....: 01                  Date Accessed ..: dd-mmm-yy' ||
  fail "item-and-date line of JOB3 wrong"
# No blank line anywhere between the first rule and the last prompt.
shown=$(screen)
first=$(grep -n 'To Quit' <<<"$shown" | cut -d: -f1)
last=$(grep -n 'Y/N or Q' <<<"$shown" | tail -n 1 | cut -d: -f1)
if sed -n "$((first + 1)),${last}p" <<<"$shown" | grep -qx ''; then fail "blank line between job files"; fi
[ "$(sed -n "$((first + 1)),${last}p" <<<"$shown" | grep -c '^=====')" -eq 3 ] || fail "expected three rules"

tmux_ send-keys -t purge q Enter
wait_for '[exit 0]'
[ -f "$work/JOB1.XYZ" ] || fail "JOB1.XYZ was kept but is gone"
[ ! -e "$work/JOB2.XYZ" ] || fail "JOB2.XYZ was confirmed but is still there"
[ -f "$work/JOB3.XYZ" ] || fail "JOB3.XYZ was shown when the user quit but is gone"
[ -f "$work/PURGE1.TMP" ] || fail "the list file is gone"

# Second run: the end-of-file key at the prompt ends the run with an error report.
start
wait_for 'DOS file........: JOB1.XYZ'
wait_for 'Delete the file (Y/N or Q)?   N'
tmux_ send-keys -t purge C-d
wait_for '[exit 1]'
wait_for 'MXPURGE(100) : run-time error F1038: READ(CON)'
wait_for '- Reached end of file'
[ -f "$work/JOB1.XYZ" ] || fail "JOB1.XYZ is gone after the end of input"

echo "PASS: purge dialogue in tmux"
