#!/usr/bin/env bash
# kelvorn in a real xterm (xterm -ti vt340, a sixel terminal) on a virtual X
# server, checked from screenshots: the picture stays in its place, Alt+X ends.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"

missing=()
for tool in xterm Xvfb xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIP: no ${missing[*]} here (apt-get install xterm xvfb xfonts-base x11-apps xdotool netpbm)"
  exit 77
fi
exec python3 "$KELVORN_SOURCE/tests/e2e/xterm/flows.py"
