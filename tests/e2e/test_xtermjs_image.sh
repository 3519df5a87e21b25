#!/usr/bin/env bash
# The logo's sixel picture in real xterm.js with its image add-on, in headless
# Chromium, in 256 colours: its background is the window's own grey exactly.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"
dir=$KELVORN_SOURCE/tests/e2e/xtermjs-image

missing=()
command -v node >/dev/null || missing+=(node)
chromium=$(command -v chromium || command -v chromium-browser || true)
[ -n "$chromium" ] || missing+=(chromium)
if ((${#missing[@]})); then
  echo "SKIP: no ${missing[*]} here (apt-get install nodejs npm chromium)"
  exit 77
fi
if [ ! -f "$dir/node_modules/@xterm/addon-image/package.json" ] || [ ! -f "$dir/node_modules/puppeteer-core/package.json" ]; then
  echo "-- installing xterm.js, its image add-on and puppeteer-core from $dir/package-lock.json"
  npm ci --prefix "$dir" --no-audit --no-fund
fi
cd "$dir"
KELVORN_CHROMIUM=$chromium exec node grey.test.mjs
