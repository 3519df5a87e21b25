#!/usr/bin/env bash
# A site's folder brought from the PC, in a real terminal: its own DOS 2.BAT
# (CR LF lines, a Ctrl+Z at the end; DIR into PURGE1.TMP, MXPURGE, DEL) run
# by Purge Files through the batch interpreter. The MXPURGE dialogue shows
# the job files DOS can see (lower-case names too, no editor's backup), the
# confirmed one goes, the others stay, and no name with a CR is left; Ctrl+C
# at its question asks "Terminate batch job (Y/N)?". Then
# `kelvorn --check` tells how 2.BAT runs, and a host script with CR LF lines
# is refused with a line instead of being run wrongly, as 2.BAT is when the
# batch interpreter is nowhere.
source "$(dirname "$0")/lib.sh"

[ -x "$KELVORN_BIN/MXPURGE" ] && [ -x "$KELVORN_BIN/kelvorn-command" ] || fail "build MXPURGE and kelvorn-command first"

site=$(fresh_demo)
rm "$site/JOB1.XYZ" "$site/JOB2.XYZ" "$site/JOB3.XYZ"
cp "$KELVORN_SOURCE/demo/JOB1.XYZ" "$site/job1.xyz"
cp "$KELVORN_SOURCE/demo/JOB2.XYZ" "$site/JOB2.XYZ"
cp "$KELVORN_SOURCE/demo/JOB3.XYZ" "$site/Job3.Xyz"
cp "$KELVORN_SOURCE/demo/JOB1.XYZ" "$site/JOB2.XYZ~"
{
  printf '%s\r\n' '@ECHO OFF' 'REM list the job files and purge them' 'DIR *.XYZ > PURGE1.TMP' 'MXPURGE' 'DEL PURGE1.TMP'
  printf '\x1a'
} >"$site/2.BAT"

check=$(cd "$site" && "$KELVORN_BIN/kelvorn" --check) || true
grep -qF "2.BAT         ok          the purge procedure, a DOS batch file, run with the batch interpreter $KELVORN_BIN/kelvorn-command" <<<"$check" ||
  fail "--check does not say how 2.BAT runs: $check"

start_program "$site" 80 25 TERM=xterm-256color
to_menu
send M-p
wait_for "Your KELVORN files are listed"
wait_for "DOS file........: JOB1.XYZ"
wait_for "Delete the file (Y/N or Q)?"
send y Enter
wait_for "****** DELETED ******"
wait_for "DOS file........: JOB2.XYZ"
send Enter
wait_for "DOS file........: JOB3.XYZ"
screen_lacks "JOB2.XYZ~" || fail "the backup JOB2.XYZ~ was listed"
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
[ ! -e "$site/job1.xyz" ] || fail "the confirmed job1.xyz is still there"
for kept in JOB2.XYZ Job3.Xyz JOB2.XYZ~; do [ -e "$site/$kept" ] || fail "$kept was deleted without a yes"; done
[ ! -e "$site/PURGE1.TMP" ] || fail "2.BAT's DEL PURGE1.TMP did not run"
if find "$site" -name $'*\r*' | grep -q .; then fail "names with a CR: $(find "$site" -name $'*\r*' | cat -v)"; fi
pass "Purge Files with the site's DOS 2.BAT"

# Ctrl+C at MXPURGE's question: DOS asks whether to end the batch job; Y ends
# it before its DEL, and the menu comes back after the failure line.
{
  printf '%s\r\n' '@ECHO OFF' 'DIR *.XYZ > PURGE1.TMP' 'MXPURGE' 'DEL PURGE1.TMP'
  printf '\x1a'
} >"$site/2.BAT"
start_program "$site" 80 25 TERM=xterm-256color
to_menu
send M-p
wait_for "Delete the file (Y/N or Q)?"
send C-c
wait_for "Terminate batch job (Y/N)?"
send y
wait_for "2.BAT ended with status 130. Press any key to return to the menu."
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
[ -e "$site/PURGE1.TMP" ] || fail "the batch job went on after Y"
[ -e "$site/JOB2.XYZ" ] || fail "JOB2.XYZ went without a yes"
rm "$site/PURGE1.TMP"
pass "Ctrl+C in MXPURGE: Terminate batch job (Y/N)?"

# Without the batch interpreter (a kelvorn alone, nothing on PATH): --check
# counts 2.BAT as lacking, and Purge Files says why it runs nothing.
lone=$(lone_kelvorn)
check=$(cd "$site" && PATH=/usr/bin:/bin "$lone" --check) && fail "--check is content without the batch interpreter"
grep -qF "2.BAT         unusable    a DOS batch file, and the batch interpreter kelvorn-command is neither beside this program nor on PATH; Purge Files fails" <<<"$check" ||
  fail "--check without the batch interpreter: $check"
start_program "$site" 80 25 TERM=xterm-256color PATH=/usr/bin:/bin -- "$lone"
to_menu
send M-p
wait_for "2.BAT cannot be run: a DOS batch file, and the batch interpreter kelvorn-command"
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
[ ! -e "$site/PURGE1.TMP" ] || fail "something ran without the batch interpreter"
pass "without the batch interpreter: --check and Purge Files say so"

# A host script with CR LF lines: one line says why, nothing runs, no CR name.
printf '#!/bin/sh\r\necho listed > PURGE1.TMP\r\n' >"$site/2.BAT"
start_program "$site" 80 25 TERM=xterm-256color
to_menu
send M-p
wait_for "2.BAT cannot be run: a host script with CR LF line ends, which /bin/sh would mis"
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
if find "$site" -name $'*\r*' | grep -q .; then fail "names with a CR: $(find "$site" -name $'*\r*' | cat -v)"; fi
[ ! -e "$site/PURGE1.TMP" ] || fail "the refused script ran"
pass "a CR LF host script is refused, not run wrongly"
