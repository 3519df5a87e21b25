#!/usr/bin/env bash
# Run Program with a DOS MXC.EXE: through the emulator KELVORN_DOS names, and
# through a real DOSBox (SDL's dummy video and audio drivers, so headless).
# The program's ERRORLEVEL comes back as its status, it runs in the working
# folder, and the menu returns as after any child.
source "$(dirname "$0")/lib.sh"

# A DOS .EXE made here: it creates HERE.TXT in the current folder, prints a
# line and ends with ERRORLEVEL 3. A 32-byte header (no relocations), then:
#   push cs; pop ds; mov ah,3Ch; xor cx,cx; mov dx,name; int 21h
#   mov bx,ax; mov ah,3Eh; int 21h; mov ah,09h; mov dx,text; int 21h
#   mov ax,4C03h; int 21h; name: "HERE.TXT",0; text: "DOS PROGRAM RAN$"
dos_program() {
  {
    printf 'MZ\x56\x00\x01\x00\x00\x00\x02\x00\x20\x00\xff\xff\x00\x00\x00\x02'
    printf '\x00\x00\x00\x00\x00\x00\x1c\x00\x00\x00\x00\x00\x00\x00'
    printf '\x0e\x1f\xb4\x3c\x31\xc9\xba\x1d\x00\xcd\x21\x89\xc3\xb4\x3e\xcd\x21'
    printf '\xb4\x09\xba\x26\x00\xcd\x21\xb8\x03\x4c\xcd\x21'
    printf 'HERE.TXT\x00DOS PROGRAM RAN$'
  } >"$1"
  [ "$(stat -c %s "$1")" = 86 ] || fail "the DOS program is $(stat -c %s "$1") bytes, not 86"
}

# An emulator of the test's own: it shows what it was given and where, and
# ends with status 3 as the program would.
cat >"$E2E_DIR/fake-dos" <<'EMU'
#!/bin/sh
echo "fake DOS: $1 $2 in $(pwd)"
echo "$@" > "$(dirname "$0")/fake-dos.args"
exit 3
EMU
chmod +x "$E2E_DIR/fake-dos"

# The menu's cells, drawn whole first, as after a child.
snapshot() {
  send C-l
  settled_cells_trimmed
}

demo=$(fresh_demo)
dos_program "$demo/MXC.EXE"  # as copied from a DOS disk: no execute bit
chmod -x "$demo/MXC.EXE"
start_program "$demo" 80 25 TERM=xterm-256color "KELVORN_DOS=$E2E_DIR/fake-dos --opt"
to_menu
menu=$(snapshot)
send M-r
wait_for "MXC.EXE ended with status 3. Press any key to return to the menu."
screen_text | grep -qxF "fake DOS: --opt MXC.EXE in $demo" || fail "the emulator was not given the program in the folder"
send Space
wait_menu
[ "$(settled_cells_trimmed)" = "$menu" ] || fail "the menu is not back cell for cell after the emulator"
send M-x
expect_ended_cleanly 0
pass "Run Program through KELVORN_DOS"

# --check says the same.
out=$(cd "$demo" && KELVORN_DOS="$E2E_DIR/fake-dos --opt" "$KELVORN_BIN/kelvorn" --check) || true
grep -qE "^  MXC.EXE +ok +a DOS program, run through the configured emulator KELVORN_DOS=$E2E_DIR/fake-dos --opt$" <<<"$out" ||
  fail "--check with KELVORN_DOS: $out"
out=$(cd "$demo" && env -u DISPLAY -u WAYLAND_DISPLAY -u KELVORN_DOS PATH=/nowhere "$KELVORN_BIN/kelvorn" --check) &&
  fail "--check calls a folder complete whose DOS MXC.EXE cannot run"
grep -qF '  MXC.EXE       cannot run  Run Program shows "MXC.EXE cannot be run: a DOS program; install dosbox' <<<"$out" ||
  fail "--check without an emulator: $out"
grep -qE "^The menu lacks: .*MXC.EXE" <<<"$out" || fail "--check does not count MXC.EXE as lacking: $out"
pass "--check on a DOS MXC.EXE"

# The real DOSBox.
command -v dosbox >/dev/null || { echo "SKIP: no dosbox"; exit 77; }
mkdir -p "$E2E_DIR/home" "$E2E_DIR/tmp"
demo=$(fresh_demo)
dos_program "$demo/MXC.EXE"
chmod -x "$demo/MXC.EXE"
start_program "$demo" 80 25 TERM=xterm-256color DISPLAY=:kv-test SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "HOME=$E2E_DIR/home" "TMPDIR=$E2E_DIR/tmp" KELVORN_DOS=
to_menu
menu=$(snapshot)
before=$(ls "$demo")
send M-r
wait_for "MXC.EXE ended with status 3. Press any key to return to the menu." 30
[ -e "$demo/HERE.TXT" ] || fail "the DOS program did not run in the working folder: $(ls "$demo")"
[ "$(ls "$demo" | grep -vxF HERE.TXT)" = "$before" ] || fail "the folder holds new files: $(ls "$demo")"
[ -z "$(ls -A "$E2E_DIR/tmp")" ] || fail "DOSBox's files were left behind: $(ls -A "$E2E_DIR/tmp")"
send Space
wait_menu
[ "$(settled_cells_trimmed)" = "$menu" ] || fail "the menu is not back cell for cell after DOSBox"
pgrep -x dosbox -P "$(program_pid)" >/dev/null && fail "DOSBox is still running"
send M-x
expect_ended_cleanly 0
pass "Run Program through DOSBox, ERRORLEVEL 3 as its status"
