#!/usr/bin/env bash
# kelvorn-web in a real browser: Debian's Chromium, headless, driven by
# puppeteer-core (tests/e2e/web): sign-in, the logo in pixels, the menu's
# colours, keys, the mouse, 25/50 Mode, reload, a network cut, closed tabs.
set -euo pipefail
: "${KELVORN_BIN:?KELVORN_BIN must name the folder of the built programs}"
: "${KELVORN_SOURCE:?KELVORN_SOURCE must name the source folder}"
dir=$KELVORN_SOURCE/tests/e2e/web

if [ ! -x "$KELVORN_BIN/kelvorn-web" ]; then
  echo "SKIP: this build has no kelvorn-web (its configure line says what it lacks)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, so puppeteer-core cannot run (apt-get install nodejs npm)"
  exit 77
fi
chromium=${KELVORN_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ]; then
  echo "SKIP: no Chromium (apt-get install chromium, or set KELVORN_CHROMIUM)"
  exit 77
fi
if [ ! -f "$dir/node_modules/puppeteer-core/package.json" ]; then
  echo "-- installing puppeteer-core from $dir/package-lock.json"
  npm ci --prefix "$dir" --no-audit --no-fund
fi
export KELVORN_CHROMIUM=$chromium
cd "$dir"
exec node browser.test.mjs
