@echo off
FOR %%F IN (*.XYZ) DO ECHO %%F > "a|b" >> X.TXT < IN
:loop
IF NOT "%1"=="" GOTO loop
DIR /O:-N /A:-D | FIND /V "x" | SORT /R
