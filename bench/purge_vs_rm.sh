#!/usr/bin/env bash
# MXPURGE against `rm -i` on identical sets of job files, every answer piped
# in: all "y" (every file deleted) and all "n" (every file kept), the
# dialogue (MXPURGE's) and the prompts (rm's) written to a file. Each side
# runs REPEAT times on a fresh set; the best time of each counts. Prints both
# times and the ratio MXPURGE / rm -i (at most 1.0: MXPURGE is ahead).
#   usage: bench/purge_vs_rm.sh [FILES]     (default 10000; KELVORN_BIN, REPEAT)
set -euo pipefail
count=${1:-10000}
repeat=${REPEAT:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${KELVORN_BIN:-$top/build/bin}
mxpurge=$bin/MXPURGE
[ -x "$mxpurge" ] || { echo "no $mxpurge: build first" >&2; exit 2; }
mxpurge=$(cd "$(dirname "$mxpurge")" && pwd)/MXPURGE  # it runs in the job files' folder
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-bench-purge.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One job file of eight 80-byte records, header fields in records 3 and 6.
record() { printf '%-78.78s\r\n' "$1"; }
template=$(
  record "KELVORN JOB FILE"
  record "BENCHMARK JOB"
  record "    R-BENCH      SAMPLE CUSTOMER         PO BENCH"
  record "ITEM  TAG"
  record "01    FE-101"
  record "$(printf '%45s%-6.6s%24s%-2.2s' '' 930305 '' 03)"
  record "02    FE-102"
  record "03    FE-103"
  printf x
)
template=${template%x}

# make_set DIR: COUNT job files and the list file in the directory-listing layout.
make_set() {
  mkdir -p "$1"
  local i name
  {
    echo " Volume in drive C is BENCH"
    echo " Directory of C:\\KELVORN"
    echo
    for ((i = 1; i <= count; i++)); do
      printf -v name 'JOB%05d' "$i"
      printf '%s' "$template" >"$1/$name.XYZ"
      printf '%-8s %-3s %9d 05-03-93  10:15a\r\n' "$name" XYZ 640
    done
    printf '%9d file(s) %14d bytes\r\n' "$count" $((count * 640))
  } >"$1/PURGE1.TMP"
}

now() { date +%s%N; }

# run_mxpurge DIR ANSWER / run_rm DIR ANSWER: elapsed nanoseconds on stdout.
run_mxpurge() {
  local t0 t1
  t0=$(now)
  (cd "$1" && yes "$2" | "$mxpurge" >"$scratch/mx.out" 2>&1) || true
  t1=$(now)
  echo $((t1 - t0))
}
run_rm() {
  local t0 t1 names
  names=("$1"/JOB*.XYZ)
  t0=$(now)
  (yes "$2" | rm -i -- "${names[@]}" 2>"$scratch/rm.out") || true
  t1=$(now)
  echo $((t1 - t0))
}

remaining() { find "$1" -name 'JOB*.XYZ' | wc -l; }

measure() {
  local answer=$1 expect=$2 best_mx="" best_rm="" r t
  for ((r = 1; r <= repeat; r++)); do
    rm -rf "$scratch/mx" "$scratch/rm"
    make_set "$scratch/mx"
    make_set "$scratch/rm"
    rm -f "$scratch/rm/PURGE1.TMP"
    t=$(run_mxpurge "$scratch/mx" "$answer")
    [ "$(remaining "$scratch/mx")" -eq "$expect" ] || { echo "MXPURGE left the wrong files" >&2; exit 1; }
    [ -z "$best_mx" ] || [ "$t" -lt "$best_mx" ] && best_mx=$t
    t=$(run_rm "$scratch/rm" "$answer")
    [ "$(remaining "$scratch/rm")" -eq "$expect" ] || { echo "rm -i left the wrong files" >&2; exit 1; }
    [ -z "$best_rm" ] || [ "$t" -lt "$best_rm" ] && best_rm=$t
  done
  awk -v a="$answer" -v mx="$best_mx" -v rm="$best_rm" -v n="$count" 'BEGIN {
    printf "answers \"%s\", %d files: MXPURGE %8.1f ms   rm -i %8.1f ms   ratio %.3f\n", a, n, mx / 1e6, rm / 1e6, mx / rm
  }'
}

echo "best of $repeat runs each ($(nproc) cores, $(uname -sr))"
measure y 0
measure n "$count"
