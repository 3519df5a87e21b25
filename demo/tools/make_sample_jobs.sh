#!/bin/sh
# Writes the sample job files JOB1.XYZ, JOB2.XYZ and JOB3.XYZ of the sample
# folder (into the folder given, else the folder above this script). A job
# file is a file of 80-byte records: 78 characters and CR LF. Record 3 holds
# the reference number (columns 5-14), the customer (18-41) and the purchase
# order (42-61); record 6 the date last accessed as YYMMDD (46-51) and the
# highest item (76-77). The other records hold stand-in job data. All
# customers and numbers are made up.
#
# The shipped files were made with:  sh demo/tools/make_sample_jobs.sh
set -eu
out=${1:-$(dirname "$0")/..}

record() { printf '%-78.78s\r\n' "$1"; }

# job FILE REFERENCE CUSTOMER ORDER DATE ITEM
job() {
  {
    record "KELVORN JOB FILE"
    record "SAMPLE JOB - FOR TRYING THE PURGE UTILITY ONLY"
    record "$(printf '    %-10.10s   %-24.24s%-20.20s' "$2" "$3" "$4")"
    record "ITEM  TAG        SERVICE"
    record "01    FE-101     SAMPLE LINE"
    record "$(printf '%45s%-6.6s%24s%-2.2s' '' "$5" '' "$6")"
    record "02    FE-102     SAMPLE LINE"
    record "03    FE-103     SAMPLE LINE"
  } >"$out/$1"
}

job JOB1.XYZ "R-1001" "SAMPLE CUSTOMER" "PO 0001" 930305 03
job JOB2.XYZ "R-1002" "SAMPLE CUSTOMER B" "PO 0002" 941231 12
job JOB3.XYZ "R-1003" "DEMO CUSTOMER" "PO 0003" 000000 01
