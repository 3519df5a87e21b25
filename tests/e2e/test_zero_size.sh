#!/usr/bin/env bash
# A terminal that reports its size as 0 x 0: LINES and COLUMNS when set, else
# 80 x 24 assumed and said; never a screen of one letter.
source "$(dirname "$0")/lib.sh"

run_pty() { python3 "$KELVORN_SOURCE/tests/e2e/zero_size_pty.py" "$KELVORN_BIN/kelvorn" "$@"; }

demo=$(fresh_demo)
run_pty "$demo" 24 80 "80 x 24 is assumed" || fail "no notice of the assumed size"
run_pty "$demo" 24 80 "it needs 80 columns and 25 rows." || fail "no notice asking for 25 rows"
pass "0 x 0 without LINES and COLUMNS: 80 x 24 assumed and said"

run_pty "$demo" 25 80 "Press ENTER to Continue" LINES=25 COLUMNS=80 || fail "LINES and COLUMNS are not taken"
run_pty "$demo" 30 100 "Press ENTER to Continue" LINES=30 COLUMNS=100 || fail "a larger LINES and COLUMNS are not taken"
pass "0 x 0 with LINES and COLUMNS"
