#!/usr/bin/env bash
# A readme.txt of one endless line (4 GiB, sparse, no line end): Esc is
# answered while the line is read, and the line is refused for its length.
source "$(dirname "$0")/lib.sh"

demo=$(fresh_demo)
truncate -s 4G "$demo/readme.txt"
start_program "$demo" 80 25 TERM=xterm-256color
to_menu
send M-h
wait_for "This is a large file and may take a while"
send Enter
wait_gone "This is a large file and may take a while"
wait_settled 200
send Escape
# Reading the whole line takes many seconds; Esc ends it at once.
wait_for "The line length is greater than 250." 3
wait_for "No view on this file is available."
send Enter
wait_menu
send M-x
expect_ended_cleanly 0
pass "Esc inside an endless line"
