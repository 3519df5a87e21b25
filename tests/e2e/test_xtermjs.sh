#!/usr/bin/env bash
# The main flows in a second terminal: xterm.js (headless, under node), the
# program on a pty of its own, the terminal's answers sent back to it.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"
source "$KELVORN_SOURCE/tests/e2e/xtermjs/require_xtermjs.sh"
xtermjs_ready || exit 77
cd "$xtermjs_dir"
exec node main_flows.test.mjs
