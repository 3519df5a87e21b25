@ECHO OFF
REM 2.BAT -- the purge procedure of THE KELVORN PROGRAM, as a site has it.
REM DOS lists the job files in PURGE1.TMP (its own directory listing)
REM and MXPURGE deletes the ones the user confirms.
DIR *.XYZ > PURGE1.TMP
MXPURGE
