#!/usr/bin/env bash
# The README's pictures of the screens are those of the program and sample
# folder as they are now: scripts/screenshots makes them again into a scratch
# folder and every picture must equal the one in docs/screens. When this
# fails after a change to a screen or to demo/, run scripts/screenshots and
# commit docs/screens.
source "$(dirname "$0")/lib.sh"
command -v tmux >/dev/null || { echo "SKIP: no tmux"; exit 77; }
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }

# stale DIR: the pictures in DIR that differ from docs/screens, or are missing there.
stale() {
  local made name out=()
  for made in "$1"/*.svg; do
    name=$(basename "$made")
    cmp -s "$made" "$KELVORN_SOURCE/docs/screens/$name" || out+=("$name")
  done
  echo "${out[*]}"
}

# A picture taken while a frame was still reaching the terminal (a machine
# under load) is taken again once before it counts as stale.
differ=
for attempt in 1 2; do
  shots=$E2E_DIR/shots.$attempt
  mkdir "$shots"
  "$KELVORN_SOURCE/scripts/screenshots" --no-build "$(dirname "$KELVORN_BIN")" "$shots" >"$E2E_DIR/shots.log" 2>&1 ||
    { cat "$E2E_DIR/shots.log" >&2; fail "scripts/screenshots failed"; }
  [ "$(ls "$shots" | wc -l)" = "$(ls "$KELVORN_SOURCE/docs/screens"/*.svg | wc -l)" ] ||
    fail "scripts/screenshots made $(ls "$shots" | tr '\n' ' '), docs/screens holds others"
  differ=$(stale "$shots")
  [ -n "$differ" ] || break
done
[ -z "$differ" ] || fail "stale pictures in docs/screens (run scripts/screenshots): $differ"
pass "docs/screens is what scripts/screenshots makes now"
