#!/usr/bin/env bash
# The main flows in a second terminal: xterm.js (headless, under node), the
# program on a pty of its own, the terminal's answers sent back to it.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"
dir=$KELVORN_SOURCE/tests/e2e/xtermjs

if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, so xterm.js cannot run (apt-get install nodejs npm)"
  exit 77
fi
if [ ! -f "$dir/node_modules/@xterm/headless/package.json" ]; then
  echo "-- installing xterm.js from $dir/package-lock.json"
  npm ci --prefix "$dir" --no-audit --no-fund
fi
cd "$dir"
exec node main_flows.test.mjs
