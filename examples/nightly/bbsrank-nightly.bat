@echo off
rem BBSRANK-NIGHTLY.BAT: the board's bulletins, for the board's nightly event or the Task
rem Scheduler.  bbsrank-nightly.bat [BOARD_DIR]      (default C:\BBS)
rem bbsrank writes every bulletin from one read of USERS.DAT; a bulletin that fails leaves
rem the others to be written. Each failure is appended to the log with its own date and
rem time, the program's name, its exit status and its stderr line.
rem Exit status: 0 when every bulletin was written, 1 when one failed, 2 when the board
rem directory cannot be entered (then nothing runs).
rem   BBSRANK_BIN     where the programs are (default C:\BBSRANK)
rem   BBSRANK_PLACES  the places of the bulletins that take a count (default 10)
rem   BBSRANK_LOG     the log file (default C:\BBSRANK\NIGHTLY.LOG)
setlocal
set "BOARD=%~1"
if "%BOARD%"=="" set "BOARD=C:\BBS"
if "%BBSRANK_BIN%"=="" set "BBSRANK_BIN=C:\BBSRANK"
if "%BBSRANK_PLACES%"=="" set "BBSRANK_PLACES=10"
if "%BBSRANK_LOG%"=="" set "BBSRANK_LOG=C:\BBSRANK\NIGHTLY.LOG"
set "SCRATCH=%TEMP%\bbsrank-nightly-%RANDOM%"

cd /d "%BOARD%" 2>nul
if errorlevel 1 (
  echo %date% %time% bbsrank: board directory %BOARD% cannot be entered; no bulletin written>>"%BBSRANK_LOG%"
  exit /b 2
)

"%BBSRANK_BIN%\bbsrank.exe" %BBSRANK_PLACES% >"%SCRATCH%.out" 2>"%SCRATCH%.err"
set STATUS=%errorlevel%
if "%STATUS%"=="0" goto done

rem Each failed bulletin leaves its report line on stdout ("Runtime error NNN at ...") and
rem its stderr line ("program: FILE: what went wrong"), in the same order; a failure with no
rem report line (USERS.DAT not found) has the run's status.
set FAILURES=0
for /f "usebackq delims=" %%l in ("%SCRATCH%.err") do (
  set "LINE=%%l"
  call :failed
)
if "%FAILURES%"=="0" echo %date% %time% bbsrank: bbsrank failed with status %STATUS%>>"%BBSRANK_LOG%"
set STATUS=1

:done
del "%SCRATCH%.out" "%SCRATCH%.err" 2>nul
exit /b %STATUS%

rem One stderr line: its program, the status of its report line, the line, its own time.
:failed
for /f "delims=:" %%p in ("%LINE%") do set "PROGRAM=%%p"
echo %LINE% | find ": standard output: " >nul
if not errorlevel 1 (
  echo %date% %time% bbsrank: console: %LINE%>>"%BBSRANK_LOG%"
  goto :eof
)
set /a FAILURES+=1
set CODE=%STATUS%
set REPORTS=0
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%.out") do if "%%a %%b"=="Runtime error" call :report %%c
echo %date% %time% bbsrank: %PROGRAM% failed with status %CODE%: %LINE%>>"%BBSRANK_LOG%"
goto :eof

rem The report line of the failure counted so far, if this is it.
:report
set /a REPORTS+=1
if "%REPORTS%"=="%FAILURES%" set /a CODE=1%1-1000
goto :eof
