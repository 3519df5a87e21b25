#!/usr/bin/env bash
# A logo picture that is no plain picture file, or one far too large, costs
# neither the start nor memory: the logo screen comes at once with its
# rectangle blank (or the picture reduced), keys work, and the program's peak
# memory stays small.
source "$(dirname "$0")/lib.sh"

# Peak resident memory allowed, in KiB: the shell with its logo takes a few
# MiB; the faults this guards against took 248 MiB to gigabytes.
limit_kib=${KELVORN_LOGO_MEMORY_KIB:-98304}

# A 16-colour PCX picture of W x H pixels in one plane, of bands BAND lines
# high in colours 1 and 2, run-length coded a line at a time.
pcx_bands() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys
w, h, band = map(int, sys.argv[1:])
bpl = (w * 4 + 7) // 8
head = struct.pack("<BBBBhhhhHH", 0x0A, 5, 1, 4, 0, 0, w - 1, h - 1, 72, 72) + bytes(48)
head += struct.pack("<BBH", 0, 1, bpl)
out = sys.stdout.buffer
out.write(head + bytes(128 - len(head)))
for y in range(h):
    value = 0x11 if (y // band) % 2 else 0x22
    line, left = bytearray(), bpl
    while left:
        n = min(63, left)
        line += bytes((0xC0 | n, value))
        left -= n
    out.write(line)
PY
}

# The half blocks in the picture's rectangle (rows 3-22, columns 11-70).
picture_cells() {
  screen_text | python3 -c '
import sys
rows = sys.stdin.read().split("\n")[2:22]
print(sum(ch in "\u2580\u2584" for row in rows for ch in row[10:70]))'
}

run_case() {
  local what=$1 shows=$2 demo=$3
  start_program "$demo" 80 25 TERM=xterm-256color
  local start=$EPOCHREALTIME
  wait_for " Press ENTER to Continue "
  local took
  took=$(python3 -c "print(round($EPOCHREALTIME - $start, 2))")
  local pid hwm
  pid=$(program_pid)
  [ -n "$pid" ] || fail "$what: no program running"
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  ((hwm <= limit_kib)) || fail "$what: peak memory ${hwm} KiB, more than ${limit_kib} KiB"
  local cells
  cells=$(picture_cells)
  if [ "$shows" = yes ]; then
    ((cells > 100)) || fail "$what: the picture is not shown ($cells cells)"
  else
    ((cells == 0)) || fail "$what: the rectangle is not blank ($cells cells)"
  fi
  send Enter
  wait_menu
  send M-x
  expect_ended_cleanly 0
  echo "$what: logo after ${took} s, peak memory ${hwm} KiB"
}

demo=$(fresh_demo)
rm "$demo/logowyrn.pcx"
mkdir "$demo/logowyrn.pcx"
run_case "a directory" no "$demo"

demo=$(fresh_demo)
rm "$demo/logowyrn.pcx"
mkfifo "$demo/logowyrn.pcx"  # nobody writes it
run_case "a FIFO" no "$demo"

demo=$(fresh_demo)
ln -sf /dev/zero "$demo/logowyrn.pcx"
run_case "a link to /dev/zero" no "$demo"

demo=$(fresh_demo)
truncate -s 512M "$demo/logowyrn.pcx"  # the shipped picture, then a hole of zeros
run_case "the picture in a sparse 512 MiB file" yes "$demo"

demo=$(fresh_demo)
pcx_bands 8000 8000 250 > "$demo/logowyrn.pcx"
run_case "a picture of 8000 x 8000" yes "$demo"

pass "hostile logo pictures: the logo at once, memory bounded"
