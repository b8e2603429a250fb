@echo off
rem BBSRANK-NIGHTLY.BAT: the board's bulletins, for the board's nightly event or the Task
rem Scheduler.  bbsrank-nightly.bat [--dry-run] [BOARD_DIR]   (default C:\BBS; a UNC path
rem works), bbsrank-nightly.bat --help (or /?), bbsrank-nightly.bat --version.
rem bbsrank writes every bulletin from one read of USERS.DAT; a bulletin that fails leaves
rem the others to be written. Then this week's and this month's bulletins: the growth since
rem a snapshot of the board taken on the period's first night (Monday; the 1st), in
rem BOARD_DIR\week and BOARD_DIR\month, with the snapshots in BOARD_DIR\snapshots\. On a
rem period's first night the ended period's closing standings come first, from its own
rem snapshot, into BOARD_DIR\last-week and BOARD_DIR\last-month; then the new snapshot.
rem Each failure is appended to the log with its own date and time, the period (for a
rem period's bulletins), the program's name, its exit status and its stderr line; every
rem night ends with one line saying what was written, which snapshots were taken and the
rem notes. A log that cannot be written sends its lines to stderr.
rem One run at a time per board: BOARD_DIR\.bbsrank-nightly.lock is held open, and a second run
rem waits for it up to BBSRANK_LOCK_WAIT seconds.
rem Exit status: 0 when every bulletin was written, 1 when one failed, 2 when the board
rem directory cannot be entered (then nothing runs), 3 when another run held the board for
rem longer than the wait.
rem   BBSRANK_BIN        where the programs are (default C:\BBSRANK)
rem   BBSRANK_PLACES     the places of the bulletins that take a count (default 10)
rem   BBSRANK_PERIODS    the period bulletins to write: "week month" (default), one of
rem                      them, or "none"
rem   BBSRANK_LOG        the log file (default C:\BBSRANK\NIGHTLY.LOG)
rem   BBSRANK_LOCK_WAIT  how long to wait for another run, in seconds (default 600)
rem   BBSRANK_WEB        a folder for the lists as web pages (made when missing): the
rem                      all-time pages there, the periods' in its week, month, last-week
rem                      and last-month folders, and an index.html linking every list
rem A LEAVE-OUT.TXT in BOARD_DIR names users that no bulletin lists.
rem Paths and lines are echoed through delayed expansion only, so that a board path or a
rem message holding & ) %% ! ^ or spaces reaches the log as it is. Only forms that wine's cmd
rem runs as Windows does are used: errorlevel rather than || after a builtin, one assignment
rem per set /a, plain echo, and %%VAR:a=b%% rather than its delayed form. A redirection
rem that fails skips its command: a variable set by the command tells whether it ran, and
rem the redirection's own message goes to nul through a 2^>nul before it.
setlocal EnableExtensions DisableDelayedExpansion
set "ARG=%~1"
if "%ARG%"=="/?" goto help
if /i "%ARG%"=="--help" goto help
if /i "%ARG%"=="--version" goto version
set "DRY_RUN=0"
if /i "%ARG%"=="--dry-run" set "DRY_RUN=1"
if "%DRY_RUN%"=="1" shift
set "BOARD=%~1"
if not defined BOARD set "BOARD=C:\BBS"
if not defined BBSRANK_BIN set "BBSRANK_BIN=C:\BBSRANK"
if not defined BBSRANK_PLACES set "BBSRANK_PLACES=10"
if not defined BBSRANK_PERIODS set "BBSRANK_PERIODS=week month"
if not defined BBSRANK_LOG set "BBSRANK_LOG=C:\BBSRANK\NIGHTLY.LOG"
if not defined BBSRANK_LOCK_WAIT set "BBSRANK_LOCK_WAIT=600"
set "FAILED=0"
set "WHOLE_RUN=0"
set "SCRATCH="
set "LOG_FAILED="
set "DEFER_STDERR=0"
set "WRITTEN="
set "TAKEN="
set "NOTES="
set "LEAVE_OUT="
set "LEAVE_OPT="
set "HTML_OPT="
rem The web folder as named from where the job was started.
set "WEB="
if defined BBSRANK_WEB for %%w in ("%BBSRANK_WEB%") do set "WEB=%%~fw"

rem The dates, and the scratch directory, before the board directory is entered: nothing
rem there is run by its bare name.
call :period_names
if "%DRY_RUN%"=="1" goto enter
call :make_scratch
if defined SCRATCH goto enter
set "MESSAGE=no scratch directory can be made in %TEMP%; no bulletin written"
call :log
exit /b 1

:enter
rem pushd enters a UNC path through a drive letter of its own, which popd gives back.
rem (Errors are read from errorlevel, reset first: some builtins leave it as it was.)
ver >nul
pushd "%BOARD%" 2>nul
if errorlevel 1 goto cannot_enter
rem The board's list of names to leave out, by its name as the folder holds it.
for %%f in (*.txt) do if /i "%%~nxf"=="leave-out.txt" set "LEAVE_OUT=%%~nxf"
rem (A folder of that name too: bbsrank refuses it, and the night says why.)
if not defined LEAVE_OUT for /d %%f in (*.txt) do if /i "%%~nxf"=="leave-out.txt" set "LEAVE_OUT=%%~nxf"
if defined LEAVE_OUT set LEAVE_OPT=--leave-out "%LEAVE_OUT%"
if "%DRY_RUN%"=="1" goto dry_run

rem The board's lock, held open for the whole night: a second run's open of it fails
rem until the first run ends, however it ends. Its lines to stderr wait in the scratch
rem directory for the end of the night.
set "WAITED=0"
:lock_try
set "ENTERED="
call :locked 2>nul 9>".bbsrank-nightly.lock"
if defined ENTERED goto finish
rem Not there, or a directory: it cannot be opened at all. (Its attributes, as wine's cmd
rem takes "FILE\" for a directory that exists.)
set "LOCK_ATTRIBUTES="
for %%f in (".bbsrank-nightly.lock") do set "LOCK_ATTRIBUTES=%%~af"
if not defined LOCK_ATTRIBUTES goto lock_cannot_open
if "%LOCK_ATTRIBUTES:~0,1%"=="d" goto lock_cannot_open
if %WAITED% GEQ %BBSRANK_LOCK_WAIT% goto lock_timeout
"%SystemRoot%\System32\ping.exe" -n 2 127.0.0.1 >nul 2>nul
set /a WAITED+=1
goto lock_try

:lock_timeout
set "OTHER=a run whose start is not known"
if exist ".bbsrank-nightly.run" set /p OTHER=<".bbsrank-nightly.run"
set "MESSAGE=another run holds %CD%\.bbsrank-nightly.lock (%OTHER%); waited %WAITED% seconds; no bulletin written"
call :log
set "FAILED=3"
goto finish

:lock_cannot_open
set "MESSAGE=the lock %CD%\.bbsrank-nightly.lock cannot be opened; no bulletin written"
call :log
set "FAILED=1"

:finish
set "DEFER_STDERR=0"
if exist "%SCRATCH%\stderr" type "%SCRATCH%\stderr" 1>&2
rmdir /s /q "%SCRATCH%" 2>nul
popd
exit /b %FAILED%

:cannot_enter
if "%DRY_RUN%"=="1" (
  set "STDERR_LINE=board directory %BOARD% cannot be entered"
  call :stderr_line
  exit /b 2
)
set "MESSAGE=board directory %BOARD% cannot be entered; no bulletin written"
call :log
if defined SCRATCH rmdir /s /q "%SCRATCH%" 2>nul
exit /b 2

:help
echo usage: bbsrank-nightly.bat [--dry-run] [BOARD_DIR]
echo        bbsrank-nightly.bat --help ^| /? ^| --version
echo Writes the board's bulletins (default board C:\BBS): the all-time ones, this week's and
echo this month's in BOARD_DIR\week and BOARD_DIR\month, and on a period's first night the
echo ended period's closing standings in BOARD_DIR\last-week and BOARD_DIR\last-month.
echo --dry-run prints what tonight would do and changes nothing.
echo Settings: BBSRANK_BIN (C:\BBSRANK), BBSRANK_PLACES (10), BBSRANK_PERIODS (week month),
echo BBSRANK_LOG (C:\BBSRANK\NIGHTLY.LOG), BBSRANK_LOCK_WAIT (600 seconds).
echo Exit status: 0 all written, 1 a failure, 2 the board directory cannot be entered,
echo 3 another run held the board. See bbsrank-nightly(8) and README.txt.
exit /b 0

:version
if not defined BBSRANK_BIN set "BBSRANK_BIN=C:\BBSRANK"
echo bbsrank-nightly.bat, the nightly job of the programs in %BBSRANK_BIN%:
"%BBSRANK_BIN%\bbsrank.exe" --version 2>nul
if errorlevel 1 echo (no bbsrank.exe in %BBSRANK_BIN%)
exit /b 0

rem ---------------------------------------------------------------------------------------
rem The night, with the lock held.
:locked
set "ENTERED=1"
set "DEFER_STDERR=1"
setlocal EnableDelayedExpansion
>".bbsrank-nightly.run" echo started !date! !time! by !USERDOMAIN!\!USERNAME!
endlocal
if not exist "%BBSRANK_BIN%\bbsrank.exe" (
  set "MESSAGE=the programs are not in %BBSRANK_BIN% (set BBSRANK_BIN); no bulletin written"
  call :log
  set "FAILED=1"
  goto :eof
)
rem The web folder, made when missing; without it the bulletins are still written.
if defined WEB if not exist "%WEB%\" mkdir "%WEB%" 2>nul
if defined WEB if not exist "%WEB%\" (
  set "MESSAGE=the web folder %WEB% cannot be made; no page written"
  call :log
  set "FAILED=1"
  set "WEB="
)
if defined WEB set HTML_OPT=--html "%WEB%"
set "LABEL="
set "RAN=bbsrank"
"%BBSRANK_BIN%\bbsrank.exe" %LEAVE_OPT% %HTML_OPT% %BBSRANK_PLACES% >"%SCRATCH%\out" 2>"%SCRATCH%\err"
set "STATUS=%errorlevel%"
call :notes
if "%STATUS%"=="0" (set "WRITTEN=, all-time") else call :failures
rem A run that failed but not as a whole wrote the bulletins that did not fail.
if not "%STATUS%"=="0" if "%WHOLE_RUN%"=="0" set "WRITTEN=, all-time (with failures)"
rem A failure of the whole run (USERS.DAT, the place count, the leave-out file) would fail
rem each period the same way: then no period runs.
if "%WHOLE_RUN%"=="1" (
  set "NOTES=%NOTES%, the periods skipped after the all-time run failed as a whole"
  goto summary
)
for %%p in (%BBSRANK_PERIODS%) do call :period %%p
if defined WEB call :web_index
:summary
if not defined WRITTEN set "WRITTEN=, nothing"
if not defined TAKEN set "TAKEN=, none"
set "TAIL="
if defined LEAVE_OUT set "TAIL=; names left out: %LEAVE_OUT%"
if defined WEB if "%WHOLE_RUN%"=="0" set "TAIL=%TAIL%; pages in %WEB%"
if defined NOTES set "TAIL=%TAIL%; notes: %NOTES:~2%"
set "OUTCOME=night done"
if not "%FAILED%"=="0" set "OUTCOME=night done with failures"
set "MESSAGE=%OUTCOME%: written %WRITTEN:~2%; snapshots taken: %TAKEN:~2%%TAIL%"
call :log
goto :eof

rem The board's missing banners, from the all-time run's output in SCRATCH (the period
rem directories take the board's banners, so they miss the same ones).
:notes
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%\out") do if "%%a %%c"=="No found.." call :note %%b
goto :eof
:note
set "NOTES=%NOTES%, no %1"
goto :eof

rem ---------------------------------------------------------------------------------------
rem What a period (week or month) needs tonight, from its name and its snapshot's stamp:
rem ACTION is keep (same period), first (no snapshot yet), retake (the snapshot's USERS.DAT
rem is gone), earlier (the clock reads earlier than the stamp: the snapshot is kept),
rem close (the period changed: closing standings, then a new snapshot) or late (more than
rem one period went by).
:decide
set "KIND=%~1"
set "NAME="
set "PREVIOUS="
if /i "%KIND%"=="week" set "NAME=%WEEK%"
if /i "%KIND%"=="week" set "PREVIOUS=%PREVIOUS_WEEK%"
if /i "%KIND%"=="month" set "NAME=%MONTH%"
if /i "%KIND%"=="month" set "PREVIOUS=%PREVIOUS_MONTH%"
set "SNAPSHOT=snapshots\%KIND%"
set "STAMP="
set "ACTION="
set "VALID=0"
if /i "%KIND%"=="week" set "VALID=1"
if /i "%KIND%"=="month" set "VALID=1"
if "%VALID%"=="0" goto :eof
if not defined NAME goto :eof
if exist "%SNAPSHOT%\PERIOD" set /p STAMP=<"%SNAPSHOT%\PERIOD"
set "ACTION=first"
if not defined STAMP goto :eof
set "ACTION=retake"
if not exist "%SNAPSHOT%\USERS.DAT" goto :eof
set "ACTION=keep"
if "%STAMP%"=="%NAME%" goto :eof
set "ACTION=earlier"
if "%STAMP%" GTR "%NAME%" goto :eof
set "ACTION=close"
if not "%STAMP%"=="%PREVIOUS%" set "ACTION=late"
goto :eof

rem One period: its closing standings and new snapshot when due, the board's banners in the
rem period's directory when it has none, then the period's bulletins.
:period
if /i "%~1"=="none" goto :eof
call :decide %1
set "LABEL=%KIND%: "
if "%VALID%"=="0" (
  set "MESSAGE=BBSRANK_PERIODS: %KIND% is no period (week, month or none)"
  goto period_failed
)
if not defined NAME (
  set "MESSAGE=%KIND%: the date cannot be read (no PowerShell, no wmic); no %KIND% bulletin written"
  goto period_failed
)
if "%ACTION%"=="keep" goto period_directory
if "%ACTION%"=="earlier" (
  set "MESSAGE=%KIND%: the clock reads %NAME%, earlier than the snapshot's %STAMP%; the snapshot is kept"
  call :log
  goto period_directory
)
if "%ACTION%"=="retake" (
  set "MESSAGE=%KIND%: %SNAPSHOT%\USERS.DAT is missing; the snapshot of %NAME% is taken again"
  call :log
)
if "%ACTION%"=="late" (
  set "MESSAGE=%KIND%: late: the snapshot is of %STAMP% and tonight is in %NAME%; the closing standings of %STAMP% count up to tonight"
  call :log
)
if "%ACTION%"=="close" call :closing
if "%ACTION%"=="late" call :closing
if not exist "snapshots\" mkdir "snapshots" 2>nul
set "LABEL=%KIND%: the snapshot %SNAPSHOT%\USERS.DAT is not taken: "
set "RAN=bbsboard"
"%BBSRANK_BIN%\bbsboard.exe" snapshot "%SNAPSHOT%" >"%SCRATCH%\out" 2>"%SCRATCH%\err"
set "STATUS=%errorlevel%"
set "LABEL=%KIND%: "
if not "%STATUS%"=="0" (
  set "LABEL=%KIND%: the snapshot %SNAPSHOT%\USERS.DAT is not taken; no %KIND% bulletin written: "
  call :failures
  goto :eof
)
rem The stamp only after the snapshot: written beside, moved into place, then read back.
set "WRITTEN_STAMP="
call :write_stamp 2>nul >"%SNAPSHOT%\PERIOD.new"
if not defined WRITTEN_STAMP goto stamp_failed
move /y "%SNAPSHOT%\PERIOD.new" "%SNAPSHOT%\PERIOD" >nul 2>nul
set "STAMP="
if exist "%SNAPSHOT%\PERIOD" set /p STAMP=<"%SNAPSHOT%\PERIOD"
if not "%STAMP%"=="%NAME%" goto stamp_failed
set "TAKEN=%TAKEN%, %KIND% (%NAME%)"

:period_directory
set "INTO=%KIND%"
call :bulletins
if "%STATUS%"=="0" set "WRITTEN=%WRITTEN%, %KIND% (%STAMP%)"
if "%PARTIAL%"=="1" set "WRITTEN=%WRITTEN%, %KIND% (%STAMP%, with failures)"
goto :eof

:write_stamp
set "WRITTEN_STAMP=1"
echo %NAME%
goto :eof

:stamp_failed
set "MESSAGE=%KIND%: the stamp %SNAPSHOT%\PERIOD cannot be written; no %KIND% bulletin written"
:period_failed
call :log
set "FAILED=1"
goto :eof

rem The ended period's closing standings from its own snapshot, before the new one.
:closing
set "INTO=last-%KIND%"
set "LABEL=last-%KIND%: "
call :bulletins
if "%STATUS%"=="0" set "WRITTEN=%WRITTEN%, last-%KIND% (%STAMP%)"
if "%PARTIAL%"=="1" set "WRITTEN=%WRITTEN%, last-%KIND% (%STAMP%, with failures)"
set "LABEL=%KIND%: "
goto :eof

rem The bulletins since SNAPSHOT into the directory INTO, which takes the board's banners
rem once, for the sysop to retitle.
rem PARTIAL is 1 when the run failed but not as a whole: the other bulletins are written.
:bulletins
set "STATUS=1"
set "PARTIAL=0"
if not exist "%INTO%\" mkdir "%INTO%" 2>nul
if not exist "%INTO%\" (
  set "MESSAGE=%INTO%: the directory %CD%\%INTO% cannot be made; no %INTO% bulletin written"
  goto period_failed
)
if exist "%INTO%\*.ban" goto bulletins_run
if not exist "*.ban" goto bulletins_run
ver >nul
copy /y "*.ban" "%INTO%\" >nul 2>nul
if errorlevel 1 (
  set "MESSAGE=%INTO%: the banners cannot be copied into %CD%\%INTO%"
  call :log
  set "FAILED=1"
)
:bulletins_run
set "HTML_OPT="
if defined WEB call :pages_folder
set "RAN=bbsrank"
"%BBSRANK_BIN%\bbsrank.exe" %LEAVE_OPT% %HTML_OPT% --since "%SNAPSHOT%" --into "%INTO%" %BBSRANK_PLACES% >"%SCRATCH%\out" 2>"%SCRATCH%\err"
set "STATUS=%errorlevel%"
if not "%STATUS%"=="0" call :failures
if not "%STATUS%"=="0" if "%WHOLE_RUN%"=="0" set "PARTIAL=1"
goto :eof

rem The folder of INTO's pages in the web folder, made when missing: HTML_OPT then names it.
:pages_folder
if not exist "%WEB%\%INTO%\" mkdir "%WEB%\%INTO%" 2>nul
if exist "%WEB%\%INTO%\" (
  set HTML_OPT=--html "%WEB%\%INTO%"
  goto :eof
)
set "MESSAGE=%INTO%: the folder %WEB%\%INTO% cannot be made; no %INTO% page written"
call :log
set "FAILED=1"
goto :eof

rem The web folder's index.html: a page of its own linking the all-time pages and each
rem period's index that there is, written beside and moved over the old one.
:web_index
set "INDEX_WRITTEN="
call :index_page 2>nul >"%WEB%\index.html.new"
if not defined INDEX_WRITTEN goto index_failed
ver >nul
move /y "%WEB%\index.html.new" "%WEB%\index.html" >nul 2>nul
if errorlevel 1 goto index_failed
goto :eof
:index_failed
del /q "%WEB%\index.html.new" 2>nul
set "MESSAGE=the index %WEB%\index.html cannot be written"
call :log
set "FAILED=1"
goto :eof

:index_page
set "INDEX_WRITTEN=1"
echo ^<!DOCTYPE html^>
echo ^<html lang="en"^>
echo ^<head^>
echo ^<meta charset="utf-8"^>
echo ^<meta http-equiv="Content-Security-Policy" content="default-src 'none'"^>
echo ^<title^>The board's lists^</title^>
echo ^</head^>
echo ^<body^>
echo ^<h1^>The board's lists^</h1^>
echo ^<ul^>
call :index_link ringlist.html "The most frequent callers"
call :index_link noters.html "The top message posters"
call :index_link grabnums.html "The top downloaders by files"
call :index_link sendnums.html "The top uploaders by files"
call :index_link sendsize.html "The top uploaders by bytes"
call :index_link grabsize.html "The top downloaders by bytes"
call :index_link xfers.html "The top uploaders and downloaders by bytes"
call :index_link best-pcb.html "The top five uploaders and downloaders"
call :index_link week/index.html "This week's lists"
call :index_link month/index.html "This month's lists"
call :index_link last-week/index.html "Last week's closing standings"
call :index_link last-month/index.html "Last month's closing standings"
echo ^</ul^>
echo ^</body^>
echo ^</html^>
goto :eof
:index_link
set "PAGE=%~1"
if not exist "%WEB%\%PAGE:/=\%" goto :eof
echo ^<li^>^<a href="%~1"^>%~2^</a^>^</li^>
goto :eof

rem ---------------------------------------------------------------------------------------
rem The dry run: what tonight would do, on stdout; nothing is written.
:dry_run
setlocal EnableDelayedExpansion
echo bbsrank-nightly.bat: dry run on !CD!; nothing is changed
echo all-time: the bulletins in !CD!
if defined LEAVE_OUT echo names left out: !CD!\!LEAVE_OUT!, in every bulletin
if defined WEB echo web pages: into !WEB!, with its index.html
endlocal
for %%p in (%BBSRANK_PERIODS%) do call :dry_period %%p
popd
exit /b 0

:dry_period
if /i "%~1"=="none" goto :eof
call :decide %1
if not defined NAME echo %KIND%: no period tonight: no date, or no such period
if not defined NAME goto :eof
if "%ACTION%"=="keep" echo %KIND%: %NAME%: the snapshot of %NAME% is kept; the bulletins into %KIND%\
if "%ACTION%"=="first" echo %KIND%: %NAME%: a first snapshot into %SNAPSHOT%\; the bulletins into %KIND%\
if "%ACTION%"=="retake" echo %KIND%: %NAME%: %SNAPSHOT%\USERS.DAT is missing: the snapshot taken again; the bulletins into %KIND%\
if "%ACTION%"=="earlier" echo %KIND%: %NAME%: the clock reads earlier than the snapshot's %STAMP%: the snapshot is kept; the bulletins into %KIND%\
if "%ACTION%"=="close" echo %KIND%: %NAME%: the closing standings of %STAMP% into last-%KIND%\; a new snapshot into %SNAPSHOT%\; the bulletins into %KIND%\
if "%ACTION%"=="late" echo %KIND%: %NAME%: late: the closing standings of %STAMP% into last-%KIND%\; a new snapshot into %SNAPSHOT%\; the bulletins into %KIND%\
goto :eof

rem ---------------------------------------------------------------------------------------
rem The period names as `date +%%G-W%%V` and `date +%%Y-%%m` give them (2026-W52, 2026-12),
rem tonight's and the period's before, from the local date as digits: PowerShell's, else
rem wmic's, each by its full path. %%DATE%% is never read: its form follows the locale.
:period_names
set "WEEK="
set "MONTH="
set "PREVIOUS_WEEK="
set "PREVIOUS_MONTH="
set "TODAY="
for /f "usebackq delims=" %%d in (`%SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe -NoLogo -NoProfile -NonInteractive -Command "[DateTime]::Now.ToString('yyyyMMdd',[Globalization.CultureInfo]::InvariantCulture)" 2^>nul`) do set "TODAY=%%d"
call :check_today
rem wmic's table: a heading, then the local time as yyyymmddHHMMSS.ffffff+zzz.
if not defined TODAY for /f "tokens=1 delims=. " %%d in ('%SystemRoot%\System32\wbem\wmic.exe os get LocalDateTime 2^>nul') do if not defined TODAY (
  set "TODAY=%%d"
  call :check_today
)
if not defined TODAY goto :eof
set /a "YEAR=%TODAY:~0,4%"
set /a "MONTH_OF_YEAR=1%TODAY:~4,2%-100"
set /a "DAY=1%TODAY:~6,2%-100"
set "MONTH=%TODAY:~0,4%-%TODAY:~4,2%"
set /a "PY=YEAR"
set /a "PM=MONTH_OF_YEAR-1"
if %PM% LSS 1 set /a "PY=YEAR-1"
if %PM% LSS 1 set /a "PM=12"
set "PM=0%PM%"
set "PREVIOUS_MONTH=%PY%-%PM:~-2%"
call :day_number %YEAR% %MONTH_OF_YEAR% %DAY%
set /a "TONIGHT=DAYS"
call :iso_week %TONIGHT%
set "WEEK=%ISO_WEEK%"
set /a "LAST_WEEK_DAY=TONIGHT-7"
call :iso_week %LAST_WEEK_DAY%
set "PREVIOUS_WEEK=%ISO_WEEK%"
goto :eof

rem ISO_WEEK: the ISO 8601 week of day number %1. The week belongs to the year of its
rem Thursday; week 1 holds January 4th.
:iso_week
set /a "WEEKDAY=%1+3"
set /a "WEEKDAY=WEEKDAY%%7"
set /a "THURSDAY=%1-WEEKDAY+3"
call :civil_year %THURSDAY%
set /a "ISO_YEAR=CIVIL_YEAR"
call :day_number %ISO_YEAR% 1 1
set /a "WEEK_OF_YEAR=(THURSDAY-DAYS)/7+1"
set "WEEK_OF_YEAR=0%WEEK_OF_YEAR%"
set "ISO_WEEK=%ISO_YEAR%-W%WEEK_OF_YEAR:~-2%"
goto :eof

rem CIVIL_YEAR: the Gregorian year of day number %1 (days from 1970-01-01).
:civil_year
set /a "Z=%1+719468"
set /a "ERA=Z/146097"
set /a "DOE=Z-ERA*146097"
set /a "YOE=(DOE-DOE/1460+DOE/36524-DOE/146096)/365"
set /a "DOY=DOE-(365*YOE+YOE/4-YOE/100)"
set /a "MP=(5*DOY+2)/153"
set /a "CIVIL_YEAR=YOE+ERA*400"
if %MP% GEQ 10 set /a "CIVIL_YEAR=CIVIL_YEAR+1"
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

rem The scratch directory in %TEMP%: mkdir fails on a name that is there, so the directory
rem is this run's alone.
:make_scratch
set "TRIES=0"
:scratch_try
set /a TRIES+=1
if %TRIES% GTR 20 goto :eof
set "TRY=%TEMP%\bbsrank-nightly-%RANDOM%%RANDOM%"
ver >nul
mkdir "%TRY%" 2>nul
if errorlevel 1 goto scratch_try
set "SCRATCH=%TRY%"
goto :eof

rem ---------------------------------------------------------------------------------------
rem The failures of the run whose status is STATUS and whose output is in SCRATCH, each
rem logged after LABEL. Each failed bulletin leaves its report line on stdout ("Runtime
rem error NNN at ...") and its stderr line ("program: FILE: what went wrong"), in the same
rem order; bbsboard writes its report line on stderr, before its own line. A failure with
rem no report line (USERS.DAT not found, a usage failure) has the run's status, and is
rem a failure of the whole run (WHOLE_RUN 1), which the periods would meet again.
:failures
set "FAILED=1"
set "FAILURES=0"
set "WHOLE_RUN=0"
set "REPORTS=0"
set "ERR_CODE="
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%\out") do if "%%a %%b"=="Runtime error" call :count_report
for /f "usebackq delims=" %%l in ("%SCRATCH%\err") do (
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

rem One stderr line: its program, the status of its report line, the line. bbsrank's note on
rem a leave-out name that matches no user is none of the failures.
:failed
call :is_note
if defined IS_NOTE goto :eof
set "REPORT_CODE="
for /f "tokens=1-3" %%a in ("%LINE%") do if "%%a %%b"=="Runtime error" set "REPORT_CODE=%%c"
if defined REPORT_CODE set /a ERR_CODE=1%REPORT_CODE%-1000
if defined REPORT_CODE goto :eof
for /f "delims=:" %%p in ("%LINE%") do set "PROGRAM=%%p"
set "REST=%LINE:: standard output: =%"
if not "%REST%"=="%LINE%" (
  set "MESSAGE_PREFIX=console: "
  goto failed_log
)
set /a FAILURES+=1
set "CODE=%STATUS%"
set "REPORT=0"
for /f "usebackq tokens=1-3" %%a in ("%SCRATCH%\out") do if "%%a %%b"=="Runtime error" call :report %%c
if defined ERR_CODE set "CODE=%ERR_CODE%"
rem More stderr lines than report lines: the run failed as a whole.
if not defined ERR_CODE if %FAILURES% GTR %REPORTS% set "WHOLE_RUN=1"
set "ERR_CODE="
set "MESSAGE_PREFIX=%PROGRAM% failed with status %CODE%: "
:failed_log
set "MESSAGE=%LABEL%%MESSAGE_PREFIX%%LINE%"
call :log
goto :eof

rem IS_NOTE set when LINE is bbsrank's note on a leave-out name of no user. The name's quotes
rem go first: a quote in an if's operand ends it.
:is_note
set "IS_NOTE="
set "BARE=%LINE:"=%"
if "%BARE:~0,24%"=="bbsrank: leave-out name " if "%BARE:~-15%"=="matches no user" set "IS_NOTE=1"
goto :eof

rem The report line of the failure counted so far, if this is it.
:report
set /a REPORT+=1
if "%REPORT%"=="%FAILURES%" set /a CODE=1%1-1000
goto :eof

rem ---------------------------------------------------------------------------------------
rem Appends MESSAGE to the log with the date and time; when the log cannot be written, the
rem line goes to stderr instead (held in the scratch directory while the lock is held).
:log
set "LOGGED="
call :log_attempt
if defined LOGGED goto :eof
if not defined LOG_FAILED (
  set "LOG_FAILED=1"
  set "STDERR_LINE=the log %BBSRANK_LOG% cannot be written; its lines follow"
  call :stderr_line
)
set "STDERR_LINE=%MESSAGE%"
call :stderr_line
goto :eof

rem The attempt is a call of its own: wine's cmd keeps the 2>nul of a redirection that
rem failed until the call it happened in returns.
:log_attempt
call :log_line 2>nul >>"%BBSRANK_LOG%"
goto :eof

:log_line
set "LOGGED=1"
setlocal EnableDelayedExpansion
echo !date! !time! bbsrank: !MESSAGE!
endlocal
goto :eof

:stderr_line
if "%DEFER_STDERR%"=="1" goto stderr_deferred
setlocal EnableDelayedExpansion
>&2 echo bbsrank-nightly: !STDERR_LINE!
endlocal
goto :eof
:stderr_deferred
setlocal EnableDelayedExpansion
>>"!SCRATCH!\stderr" echo bbsrank-nightly: !STDERR_LINE!
endlocal
goto :eof
