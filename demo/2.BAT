# 2.BAT -- the sample folder's purge batch file, for the host's command
# interpreter (a POSIX sh script; the shell runs it for "Purge Files").
#
# It lists the folder's job files (*.XYZ, any letter case) in PURGE1.TMP in the
# layout of a DOS directory listing -- a heading, one line per file with the
# base name in columns 1-8 and the extension in columns 10-12, then size,
# date and time, and a summary -- and runs the purge utility MXPURGE from
# this folder (else from PATH). A site puts its own batch file here.
{
  printf ' Volume in drive C is KELVORN\r\n'
  printf ' Directory of C:\\KELVORN\r\n\r\n'
  count=0
  bytes=0
  for file in *; do
    [ -f "$file" ] || continue
    case "$file" in
      *.[Xx][Yy][Zz]) ;;
      *) continue ;;
    esac
    base=${file%.*}
    ext=${file##*.}
    # Only DOS names fit the listing: at most eight characters and three.
    [ ${#base} -le 8 ] || continue
    size=$(wc -c < "$file")
    stamp=$(date -r "$file" +'%m-%d-%y  %H:%M')
    printf '%-8s %-3s %9d %s\r\n' "$base" "$ext" "$size" "$stamp"
    count=$((count + 1))
    bytes=$((bytes + size))
  done
  printf '%9d file(s) %12d bytes\r\n' "$count" "$bytes"
} > PURGE1.TMP
if [ -x ./MXPURGE ]; then
  exec ./MXPURGE
fi
exec MXPURGE
