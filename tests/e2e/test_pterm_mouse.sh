#!/usr/bin/env bash
# kelvorn in PuTTY's pterm under Xvfb: a real click on Help opens the viewer
# (pterm has no mouse mode 1003; clicks come with 1000).
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"

missing=()
for tool in pterm Xvfb xdotool; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "SKIP: no ${missing[*]} here (apt-get install pterm xvfb xdotool)"
  exit 77
fi
exec python3 "$KELVORN_SOURCE/tests/e2e/pterm/click_help.py"
