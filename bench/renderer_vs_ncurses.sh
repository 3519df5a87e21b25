#!/usr/bin/env bash
# Bytes our renderer writes for typical viewer changes against what ncurses
# writes for the same screens, for a 256-colour and a 16-colour terminal and
# GNU screen's 256-colour type, which cannot erase in colour.
# Usage: bench/renderer_vs_ncurses.sh [build-dir]   (default: build)
# Exits non-zero when ours writes more than ncurses (even without its closing
# attribute reset) for any scene.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build}/bin
for program in renderer_bytes ncurses_peer; do
  if [[ ! -x $bin/$program ]]; then
    echo "renderer_vs_ncurses: $bin/$program is missing (build the project first)" >&2
    exit 1
  fi
done
peer=$(mktemp)
trap 'rm -f "$peer"' EXIT
status=0
for term in xterm-256color xterm screen.xterm-256color; do
  echo "TERM=$term"
  TERM=$term COLORTERM= NO_COLOR= TMUX= STY= "$bin/ncurses_peer" >"$peer"
  TERM=$term COLORTERM= NO_COLOR= TMUX= STY= "$bin/renderer_bytes" "$peer" || status=1
  echo
done
exit $status
