#!/usr/bin/env bash
# kelvorn in konsole under Xvfb: the column right of the sixel logo, which
# konsole clears, is drawn again in the window's colour.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"

missing=()
for tool in konsole Xvfb xdotool xwd xwdtopnm; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIP: no ${missing[*]} here (apt-get install konsole xvfb xdotool x11-apps netpbm)"
  exit 77
fi
exec python3 "$KELVORN_SOURCE/tests/e2e/konsole/sixel_border.py"
