@echo off
rem BBSRANK-NIGHTLY.BAT: the board's bulletins, for the board's nightly event or the Task
rem Scheduler.  bbsrank-nightly.bat [BOARD_DIR]      (default C:\BBS; a UNC path works)
rem bbsrank writes every bulletin from one read of USERS.DAT; a bulletin that fails leaves
rem the others to be written. Then this week's and this month's bulletins: the growth since
rem a snapshot of the board taken on the period's first night (Monday; the 1st), in
rem BOARD_DIR\week and BOARD_DIR\month, with the snapshots in BOARD_DIR\snapshots\.
rem Each failure is appended to the log with its own date and time, the period (for a
rem period's bulletins), the program's name, its exit status and its stderr line.
rem Exit status: 0 when every bulletin was written, 1 when one failed, 2 when the board
rem directory cannot be entered (then nothing runs).
rem   BBSRANK_BIN      where the programs are (default C:\BBSRANK)
rem   BBSRANK_PLACES   the places of the bulletins that take a count (default 10)
rem   BBSRANK_PERIODS  the period bulletins to write: "week month" (default), one of
rem                    them, or "none"
rem   BBSRANK_LOG      the log file (default C:\BBSRANK\NIGHTLY.LOG)
rem Paths and lines are echoed through delayed expansion only, so that a board path or a
rem message holding & ) %% ! ^ or spaces reaches the log as it is. Only forms that wine's cmd
rem runs as Windows does are used: errorlevel rather than || after a builtin, one assignment
rem per set /a, plain echo, and %%VAR:a=b%% rather than its delayed form.
setlocal EnableExtensions DisableDelayedExpansion
set "BOARD=%~1"
if not defined BOARD set "BOARD=C:\BBS"
if not defined BBSRANK_BIN set "BBSRANK_BIN=C:\BBSRANK"
if not defined BBSRANK_PLACES set "BBSRANK_PLACES=10"
if not defined BBSRANK_PERIODS set "BBSRANK_PERIODS=week month"
if not defined BBSRANK_LOG set "BBSRANK_LOG=C:\BBSRANK\NIGHTLY.LOG"
set "SCRATCH=%TEMP%\bbsrank-nightly-%RANDOM%%RANDOM%"
set "FAILED=0"
set "WHOLE_RUN=0"

rem pushd enters a UNC path through a drive letter of its own, which popd gives back.
rem (Errors are read from errorlevel, reset first: some builtins leave it as it was.)
ver >nul
pushd "%BOARD%" 2>nul
if errorlevel 1 goto cannot_enter

rem The all-time bulletins.
set "LABEL="
set "RAN=bbsrank"
"%BBSRANK_BIN%\bbsrank.exe" %BBSRANK_PLACES% >"%SCRATCH%.out" 2>"%SCRATCH%.err"
set "STATUS=%errorlevel%"
if not "%STATUS%"=="0" call :failures
rem A failure of the whole run (USERS.DAT, the place count) would fail each period the same
rem way: then no period runs.
if "%WHOLE_RUN%"=="1" goto done

call :period_names
for %%p in (%BBSRANK_PERIODS%) do call :period %%p

:done
del "%SCRATCH%.out" "%SCRATCH%.err" 2>nul
popd
exit /b %FAILED%

:cannot_enter
setlocal EnableDelayedExpansion
>>"!BBSRANK_LOG!" echo !date! !time! bbsrank: board directory !BOARD! cannot be entered; no bulletin written
endlocal
exit /b 2

rem ---------------------------------------------------------------------------------------
rem One period (week or month): a new snapshot when the period's name differs from the
rem snapshot's stamp, the board's banners in the period's directory when it has none, then
rem the period's bulletins.
:period
set "KIND=%~1"
if /i "%KIND%"=="none" goto :eof
set "NAME="
if /i "%KIND%"=="week" set "NAME=%WEEK%"
if /i "%KIND%"=="month" set "NAME=%MONTH%"
set "LABEL=%KIND%: "
if /i not "%KIND%"=="week" if /i not "%KIND%"=="month" (
  set "MESSAGE=BBSRANK_PERIODS: %KIND% is no period (week, month or none)"
  goto period_failed
)
if not defined NAME (
  set "MESSAGE=%KIND%: the date cannot be read (no PowerShell, no wmic); no %KIND% bulletin written"
  goto period_failed
)
set "SNAPSHOT=snapshots\%KIND%"
set "STAMP="
if exist "%SNAPSHOT%\PERIOD" set /p STAMP=<"%SNAPSHOT%\PERIOD"
if "%STAMP%"=="%NAME%" goto period_directory
if not exist "snapshots\" mkdir "snapshots" 2>nul
set "RAN=bbsboard"
"%BBSRANK_BIN%\bbsboard.exe" snapshot "%SNAPSHOT%" >"%SCRATCH%.out" 2>"%SCRATCH%.err"
set "STATUS=%errorlevel%"
if not "%STATUS%"=="0" (
  call :failures
  goto :eof
)
rem The stamp is written beside and moved into place, then read back: written it is.
>"%SNAPSHOT%\PERIOD.new" echo %NAME%
move /y "%SNAPSHOT%\PERIOD.new" "%SNAPSHOT%\PERIOD" >nul 2>nul
set "STAMP="
if exist "%SNAPSHOT%\PERIOD" set /p STAMP=<"%SNAPSHOT%\PERIOD"
if not "%STAMP%"=="%NAME%" goto stamp_failed

:period_directory
if not exist "%KIND%\" mkdir "%KIND%" 2>nul
if not exist "%KIND%\" (
  set "MESSAGE=%KIND%: the directory %CD%\%KIND% cannot be made; no %KIND% bulletin written"
  goto period_failed
)
rem A new period directory gets the board's banners, for the sysop to retitle.
if exist "%KIND%\*.ban" goto period_bulletins
if not exist "*.ban" goto period_bulletins
ver >nul
copy /y "*.ban" "%KIND%\" >nul 2>nul
if errorlevel 1 (
  set "MESSAGE=%KIND%: the banners cannot be copied into %CD%\%KIND%"
  call :log
  set "FAILED=1"
)
:period_bulletins
set "RAN=bbsrank"
"%BBSRANK_BIN%\bbsrank.exe" --since "%SNAPSHOT%" --into "%KIND%" %BBSRANK_PLACES% >"%SCRATCH%.out" 2>"%SCRATCH%.err"
set "STATUS=%errorlevel%"
if not "%STATUS%"=="0" call :failures
goto :eof

:stamp_failed
set "MESSAGE=%KIND%: the stamp %SNAPSHOT%\PERIOD cannot be written; no %KIND% bulletin written"
:period_failed
call :log
set "FAILED=1"
goto :eof

rem ---------------------------------------------------------------------------------------
rem The period names as `date +%%G-W%%V` and `date +%%Y-%%m` give them (2026-W52, 2026-12),
rem from the local date as digits: PowerShell's, else wmic's. %%DATE%% is never read: its
rem form follows the locale.
:period_names
set "WEEK="
set "MONTH="
set "TODAY="
for /f "usebackq delims=" %%d in (`powershell -NoLogo -NoProfile -NonInteractive -Command "[DateTime]::Now.ToString('yyyyMMdd',[Globalization.CultureInfo]::InvariantCulture)" 2^>nul`) do set "TODAY=%%d"
call :check_today
rem wmic's table: a heading, then the local time as yyyymmddHHMMSS.ffffff+zzz.
if not defined TODAY for /f "tokens=1 delims=. " %%d in ('wmic os get LocalDateTime 2^>nul') do if not defined TODAY (
  set "TODAY=%%d"
  call :check_today
)
if not defined TODAY goto :eof
set /a "YEAR=%TODAY:~0,4%"
set /a "MONTH_OF_YEAR=1%TODAY:~4,2%-100"
set /a "DAY=1%TODAY:~6,2%-100"
set "MONTH=%TODAY:~0,4%-%TODAY:~4,2%"
rem ISO 8601: the week belongs to the year of its Thursday; week 1 holds January 4th.
call :day_number %YEAR% %MONTH_OF_YEAR% %DAY%
set /a "WEEKDAY=DAYS+3"
set /a "WEEKDAY=WEEKDAY%%7"
set /a "THURSDAY=DAYS-WEEKDAY+3"
set /a "ISO_YEAR=YEAR+1"
call :day_number %ISO_YEAR% 1 1
if %THURSDAY% LSS %DAYS% set /a "ISO_YEAR=YEAR"
call :day_number %ISO_YEAR% 1 1
if %THURSDAY% LSS %DAYS% set /a "ISO_YEAR=ISO_YEAR-1"
call :day_number %ISO_YEAR% 1 1
set /a "WEEK_OF_YEAR=(THURSDAY-DAYS)/7+1"
set "WEEK_OF_YEAR=0%WEEK_OF_YEAR%"
set "WEEK=%ISO_YEAR%-W%WEEK_OF_YEAR:~-2%"
goto :eof

rem TODAY is kept only as eight digits (yyyyMMdd, from the first eight of wmic's).
:check_today
if not defined TODAY goto :eof
set "TODAY=%TODAY:~0,8%"
set "NOT_DIGITS="
for /f "delims=0123456789" %%x in ("%TODAY%") do set "NOT_DIGITS=%%x"
if defined NOT_DIGITS set "TODAY="
if defined TODAY if not "%TODAY:~7,1%"=="" goto :eof
set "TODAY="
goto :eof

rem DAYS: the days from 1970-01-01 to the date YEAR MONTH DAY (Gregorian).
:day_number
set /a "Y=%1"
set /a "M=%2"
set /a "D=%3"
if %M% LEQ 2 set /a "Y=Y-1"
set /a "ERA=Y/400"
set /a "YOE=Y-ERA*400"
set /a "MP=M+9"
set /a "MP=MP%%12"
set /a "DOY=(153*MP+2)/5+D-1"
set /a "DAYS=ERA*146097+YOE*365+YOE/4-YOE/100+DOY-719468"
goto :eof

rem ---------------------------------------------------------------------------------------
rem The failures of the run whose status is STATUS and whose output is in SCRATCH, each
rem logged after LABEL. Each failed bulletin leaves its report line on stdout ("Runtime
rem error NNN at ...") and its stderr line ("program: FILE: what went wrong"), in the same
rem order; a failure with no report line (USERS.DAT not found, a usage failure) has the
rem run's status. WHOLE_RUN is 1 when a failure was not a bulletin's.
:failures
set "FAILED=1"
set "FAILURES=0"
set "WHOLE_RUN=0"
set "REPORTS=0"
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%.out") do if "%%a %%b"=="Runtime error" call :count_report
for /f "usebackq delims=" %%l in ("%SCRATCH%.err") do (
  set "LINE=%%l"
  call :failed
)
if "%FAILURES%"=="0" (
  set "MESSAGE=%LABEL%%RAN% failed with status %STATUS%"
  call :log
)
goto :eof

:count_report
set /a REPORTS+=1
goto :eof

rem One stderr line: its program, the status of its report line, the line.
:failed
for /f "delims=:" %%p in ("%LINE%") do set "PROGRAM=%%p"
set "REST=%LINE:: standard output: =%"
if not "%REST%"=="%LINE%" (
  set "MESSAGE_PREFIX=console: "
  goto failed_log
)
set /a FAILURES+=1
set "CODE=%STATUS%"
set "REPORT=0"
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%.out") do if "%%a %%b"=="Runtime error" call :report %%c
rem More stderr lines than report lines: the run failed as a whole.
if %FAILURES% GTR %REPORTS% set "WHOLE_RUN=1"
set "MESSAGE_PREFIX=%PROGRAM% failed with status %CODE%: "
:failed_log
setlocal EnableDelayedExpansion
>>"!BBSRANK_LOG!" echo !date! !time! bbsrank: !LABEL!!MESSAGE_PREFIX!!LINE!
endlocal
goto :eof

rem The report line of the failure counted so far, if this is it.
:report
set /a REPORT+=1
if "%REPORT%"=="%FAILURES%" set /a CODE=1%1-1000
goto :eof

rem Appends MESSAGE to the log with the date and time.
:log
setlocal EnableDelayedExpansion
>>"!BBSRANK_LOG!" echo !date! !time! bbsrank: !MESSAGE!
endlocal
goto :eof
