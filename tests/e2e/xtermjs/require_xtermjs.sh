# xterm.js for the tests that run in it, sourced by their scripts:
# xtermjs_ready is true once node is here and @xterm/headless is installed in
# tests/e2e/xtermjs (from its lock file, when missing); false with the reason
# (a SKIP line) where there is no node. Leaves the folder in $xtermjs_dir.
xtermjs_dir=$KELVORN_SOURCE/tests/e2e/xtermjs

xtermjs_ready() {
  if ! command -v node >/dev/null; then
    echo "SKIP: node is not installed, so xterm.js cannot run (apt-get install nodejs npm)"
    return 1
  fi
  if [ ! -f "$xtermjs_dir/node_modules/@xterm/headless/package.json" ]; then
    echo "-- installing xterm.js from $xtermjs_dir/package-lock.json"
    npm ci --prefix "$xtermjs_dir" --no-audit --no-fund
  fi
}
