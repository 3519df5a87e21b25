#!/usr/bin/env bash
# The help viewer loading a readme.txt of 65,535 lines (a mix of lengths, about
# 5 MB, and lines of 200 characters, about 13 MB) against vim -R and less -N
# reaching the last line, with wc -l as the floor of reading: time from Alt+H
# (from closing the large-file note) to "Viewing: readme.txt", peak memory of
# each run, and the bytes written for one-line scrolls against less's `j`,
# read from a pseudo terminal (80x25, TERM=xterm-256color).
# Usage: bench/viewer_load_vs_peers.sh [build-dir] [runs] [scrolls]   (default: build 5 20)
# Exits non-zero when a goal is not met.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bin=${KELVORN_BIN:-$build/bin}
runs=${2:-5}
scrolls=${3:-20}
for program in vim less wc; do
  command -v "$program" >/dev/null || { echo "viewer_load_vs_peers: $program is not installed" >&2; exit 1; }
done
for program in "$bin/kelvorn" "$build/bin/peak_rss"; do
  [[ -x $program ]] || { echo "viewer_load_vs_peers: $program is missing (build the project first)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/kv-viewer.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/pty_harness.py" compare-viewer --kelvorn "$bin/kelvorn" --peak-rss "$build/bin/peak_rss" \
  --demo "$here/../demo" --work "$work" --repeat "$runs" --scroll "$scrolls"
