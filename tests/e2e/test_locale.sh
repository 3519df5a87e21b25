#!/usr/bin/env bash
# A locale that is not UTF-8 (LANG=C): nothing beyond ASCII is written, so no
# byte can be a C1 control; frames and bars come from the terminal's
# line-drawing set, full blocks are reversed blanks. KELVORN_CHARSET decides
# over the locale.
source "$(dirname "$0")/lib.sh"

record="$E2E_DIR/written"

# high_bytes: how many bytes the program wrote from 0x80 up, and from 0x80 to 0x9F.
high_bytes() {
  python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
print(sum(b >= 0x80 for b in data), sum(0x80 <= b <= 0x9F for b in data))' "$record"
}

run_viewer() {
  : >"$record"
  start_program "$(fresh_demo)" 80 25 TERM=xterm-256color COLORTERM= NO_COLOR= TMUX= STY= "$@"
  tm pipe-pane -O "cat >> '$record'"
  to_menu
  menu=$(settled_cells)
  send M-h
  wait_for "Viewing: readme.txt"
  viewer=$(settled_cells)
  send M-x
  wait_menu
  send M-x
  expect_ended_cleanly 0
}

for setting in "LANG=C" "LANG=C.UTF-8 KELVORN_CHARSET=line-drawing" "LC_ALL=C LANG=C.UTF-8"; do
  read -ra vars <<<"$setting"
  run_viewer "${vars[@]}"
  read -r high c1 <<<"$(high_bytes)"
  [ "$high" = 0 ] || fail "$setting: $high bytes beyond ASCII ($c1 of them C1 controls)"
  grep -qF $'\e(0' "$record" || fail "$setting: the line-drawing set was never entered"
  # The menu's frame of full blocks: reversed blanks in the frame's colour (blue).
  frame=$(sed -n 1p <<<"$menu" | grep -oE '^\[ /[^]]*7\]' || true)
  [ -n "$frame" ] || fail "$setting: the frame is not drawn as reversed blanks: $(sed -n 1p <<<"$menu" | cut -c1-80)"
  # The viewer's scroll bar: shades from the line-drawing set, as the terminal shows them.
  grep -qF '[▒' <<<"$viewer" || fail "$setting: no shaded scroll bar in the viewer"
  # Alt keys worked throughout (the viewer opened and closed): the end is clean.
  pass "$setting: ASCII only, line drawing for frames and bars"
done

# KELVORN_CHARSET=utf-8 writes UTF-8 even in the C locale.
run_viewer LANG=C KELVORN_CHARSET=utf-8
read -r high c1 <<<"$(high_bytes)"
[ "$high" -gt 0 ] || fail "KELVORN_CHARSET=utf-8 wrote no UTF-8"
grep -qF '[█' <<<"$menu" || fail "KELVORN_CHARSET=utf-8: no full blocks in the frame"
pass "KELVORN_CHARSET=utf-8 writes UTF-8 in the C locale"
