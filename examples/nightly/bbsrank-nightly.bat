@echo off
rem BBSRANK-NIGHTLY.BAT: the board's bulletins, for the board's nightly event or the Task
rem Scheduler.  bbsrank-nightly.bat [BOARD_DIR]      (default C:\BBS)
rem Every program runs even when another fails. Each failure is appended to the log with
rem its own date and time, the program's name, its exit status and its stderr line.
rem Exit status: 0 when every bulletin was written, 1 when a program failed, 2 when the
rem board directory cannot be entered (then nothing runs).
rem   BBSRANK_BIN     where the programs are (default C:\BBSRANK)
rem   BBSRANK_PLACES  the places of the bulletins that take a count (default 10)
rem   BBSRANK_LOG     the log file (default C:\BBSRANK\NIGHTLY.LOG)
setlocal
set "BOARD=%~1"
if "%BOARD%"=="" set "BOARD=C:\BBS"
if "%BBSRANK_BIN%"=="" set "BBSRANK_BIN=C:\BBSRANK"
if "%BBSRANK_PLACES%"=="" set "BBSRANK_PLACES=10"
if "%BBSRANK_LOG%"=="" set "BBSRANK_LOG=C:\BBSRANK\NIGHTLY.LOG"
set "ERRORS=%TEMP%\bbsrank-nightly-%RANDOM%.err"
set FAILED=0

cd /d "%BOARD%" 2>nul
if errorlevel 1 (
  echo %date% %time% bbsrank: board directory %BOARD% cannot be entered; no bulletin written>>"%BBSRANK_LOG%"
  exit /b 2
)

for %%p in (ringlist noters grabnums sendnums sendsize grabsize) do call :run %%p %BBSRANK_PLACES%
call :run xfers
call :run best
del "%ERRORS%" 2>nul
exit /b %FAILED%

rem One program; a subroutine, so that each failure gets its own time.
:run
"%BBSRANK_BIN%\%1.exe" %2 >nul 2>"%ERRORS%"
set STATUS=%errorlevel%
if "%STATUS%"=="0" goto :eof
set "MESSAGE=(no message)"
for /f "usebackq delims=" %%l in ("%ERRORS%") do (
  set "MESSAGE=%%l"
  goto logged
)
:logged
echo %date% %time% bbsrank: %1 failed with status %STATUS%: %MESSAGE%>>"%BBSRANK_LOG%"
set FAILED=1
goto :eof
