#!/usr/bin/env bash
# kelvorn-command against the host's own tools:
#  1. DIR of FILES job files into PURGE1.TMP (a batch file's
#     "DIR *.XYZ > PURGE1.TMP", as 2.BAT does) against `ls -l > file` in the
#     same folder;
#  2. start-up: `kelvorn-command /c` on a three-line batch file against
#     `sh -c` on the same three lines as a shell script, STARTS times each.
# Each side runs REPEAT times; the best time counts. Prints both times and
# the ratio kelvorn-command / peer (the goal: at most 1.5).
#   usage: bench/command_vs_sh.sh [FILES]   (default 10000; KELVORN_BIN, REPEAT, STARTS)
set -euo pipefail
count=${1:-10000}
repeat=${REPEAT:-5}
starts=${STARTS:-200}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${KELVORN_BIN:-$top/build/bin}
interpreter=$bin/kelvorn-command
[ -x "$interpreter" ] || { echo "no $interpreter: build first" >&2; exit 2; }
interpreter=$(cd "$(dirname "$interpreter")" && pwd)/kelvorn-command
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-command.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

now() { date +%s%N; }

# best COMMAND...: the best of REPEAT runs in nanoseconds.
best() {
  local best="" r t0 t1 t
  for ((r = 1; r <= repeat; r++)); do
    t0=$(now)
    "$@"
    t1=$(now)
    t=$((t1 - t0))
    [ -z "$best" ] || [ "$t" -lt "$best" ] && best=$t
  done
  echo "$best"
}

report() {
  awk -v what="$1" -v a="$2" -v b="$3" -v peer="$4" 'BEGIN {
    printf "%-44s kelvorn-command %8.2f ms   %-8s %8.2f ms   ratio %.2f\n", what, a / 1e6, peer, b / 1e6, a / b
  }'
}

# 1. The listing of COUNT job files.
jobs=$scratch/jobs
mkdir "$jobs"
(cd "$jobs" && for ((i = 1; i <= count; i++)); do printf -v n 'JOB%05d.XYZ' "$i"; printf 'x' >"$n"; done)
printf '@ECHO OFF\r\nDIR *.XYZ > PURGE1.TMP\r\n' >"$jobs/LIST.BAT"
list_dos() { (cd "$jobs" && "$interpreter" /c LIST.BAT); }
list_ls() { (cd "$jobs" && ls -l >"$scratch/ls.out"); }
list_dos
[ "$(grep -c '^JOB[0-9]\{5\} XYZ ' "$jobs/PURGE1.TMP")" = "$count" ] || { echo "DIR listed the wrong files" >&2; exit 1; }
t_dos=$(best list_dos)
t_ls=$(best list_ls)

# 2. Start-up on three lines.
small=$scratch/small
mkdir "$small"
printf '@ECHO OFF\r\nREM three lines\r\nECHO done> OUT.TXT\r\n' >"$small/3.BAT"
printf ': three lines\n# a comment\necho done > OUT.TXT\n' >"$small/3.sh"
start_dos() { (cd "$small" && for ((i = 0; i < starts; i++)); do "$interpreter" /c 3.BAT; done); }
start_sh() { (cd "$small" && for ((i = 0; i < starts; i++)); do sh -c '. ./3.sh'; done); }
t_start_dos=$(best start_dos)
t_start_sh=$(best start_sh)

echo "best of $repeat runs each ($(nproc) cores, $(uname -sr), sh is $(readlink -f /bin/sh))"
report "DIR of $count files into PURGE1.TMP" "$t_dos" "$t_ls" "ls -l"
report "start-up, three-line batch, $starts runs" "$t_start_dos" "$t_start_sh" "sh -c"
goal() {  # TEXT OURS PEER
  awk -v what="$1" -v a="$2" -v b="$3" 'BEGIN { printf "  goal %s at most 1.5 x: %s\n", what, (a <= 1.5 * b) ? "met" : "NOT met" }'
}
goal "DIR into PURGE1.TMP against ls -l" "$t_dos" "$t_ls"
goal "start-up against sh -c" "$t_start_dos" "$t_start_sh"
