@echo off
rem How a DOS user's batch file runs strux: "if errorlevel N" holds when
rem the exit code is N or more, so the codes are tested from the highest.

strux good >good.out
if errorlevel 1 goto goodfailed
echo good: 0
goto bad
:goodfailed
echo good: failed

:bad
strux bad >bad.out
if errorlevel 2 goto badother
if errorlevel 1 goto badrefused
echo bad: 0
goto missing
:badrefused
echo bad: 1
goto missing
:badother
echo bad: other

:missing
strux missing >missing.out
if errorlevel 3 goto missingother
if errorlevel 2 goto missingfound
echo missing: below 2
goto done
:missingfound
echo missing: 2
goto done
:missingother
echo missing: other

:done
echo done
exit /b 0
