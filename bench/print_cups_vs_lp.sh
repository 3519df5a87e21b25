#!/usr/bin/env bash
# Printing a readme.txt of 3,000 lines from the help viewer to a print
# server's queue: through libcups (KELVORN_LPT1=cups:raw) against a pipe to lp
# (KELVORN_LPT2='|lp -d raw'). Measured: from the key that starts printing to
# the viewer taking keys again ("Viewing: readme.txt" back on the screen),
# in a real terminal (tmux), with a private scheduler and IPP printer in a
# network namespace of its own (as the end-to-end test runs them; root).
# Usage: bench/print_cups_vs_lp.sh [build-dir] [runs]   (default: build 7)
# Exits non-zero when cups: is slower than |lp (median against median).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
export KELVORN_BIN=${KELVORN_BIN:-$build/bin} KELVORN_SOURCE=$here/..
runs=${2:-7}
source "$here/../tests/e2e/cups_server.sh"
cups_enter_namespace "$@"
source "$here/../tests/e2e/lib.sh"
trap 'cups_stop; e2e_cleanup' EXIT
cups_start
cups_queue raw
demo=$(fresh_demo)
for ((i = 1; i <= 3000; i++)); do printf 'line %d of the help file, as long as a line of text usually is\r\n' "$i"; done \
  > "$demo/readme.txt"
start_program "$demo" 80 25 TERM=xterm-256color CUPS_SERVER="$CUPS_SERVER" KELVORN_LPT1=cups:raw \
  "KELVORN_LPT2=|lp -d raw"
to_menu
send M-h
wait_for "This is a large file"
send Enter
wait_for "Viewing: readme.txt"

# Milliseconds from Enter on the port's radio button to the viewer again.
one_print() {
  local rights=$1 start done_before
  done_before=$(printed_count)
  send M-p
  wait_for "Print to:"
  ((rights == 0)) || send Right
  start=$(now_us)
  send Enter
  # Printing, or (printing too quick to be seen) the document at the printer already.
  until screen_text | grep -qF "Printing: readme.txt" || (($(printed_count) > done_before)); do :; done
  until screen_text | grep -qF "Viewing: readme.txt"; do :; done
  echo $((($(now_us) - start) / 1000))
  wait_until no_jobs_left raw || fail "the job did not finish"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
cups=() lp=()
for ((r = 0; r < runs; r++)); do
  cups+=("$(one_print 0)")
  lp+=("$(one_print 1)")
done
cups_median=$(printf '%s\n' "${cups[@]}" | median)
lp_median=$(printf '%s\n' "${lp[@]}" | median)
echo "3,000 lines, viewer taking keys again, ms (median of $runs): cups: $cups_median [${cups[*]}]  |lp: $lp_median [${lp[*]}]"
((cups_median <= lp_median)) || { echo "cups: is slower than |lp" >&2; exit 1; }
