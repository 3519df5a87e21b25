#!/usr/bin/env bash
# The command examples of the README and the user's guide that are marked up
# as checked (<!-- checked: command --> before a fenced block) run in a fresh
# copy of the sample folder with the built programs first on PATH, and write
# exactly what the documents show; so the next drift between the programs
# and their documents fails here. See doc_examples.py for the markup.
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "SKIP: no python3"; exit 77; }

python3 "$KELVORN_SOURCE/tests/e2e/doc_examples.py" "$KELVORN_BIN" "$KELVORN_SOURCE" "$E2E_DIR" \
  "$KELVORN_SOURCE/README.md" "$KELVORN_SOURCE/docs/users-guide.md" >"$E2E_DIR/report" || {
  cat "$E2E_DIR/report" >&2
  fail "a document's example and the program differ"
}
cat "$E2E_DIR/report"
pass "$(grep -c '^ok: ' "$E2E_DIR/report") checked examples write what the documents show"
