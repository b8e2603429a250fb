#include "night_log.h"

#include "base/console.h"

namespace bbsrank::nightly {

NightLog OpenNightLog(std::string file, std::string time) {
  const bool dropped = IsNullDevice(file);
  return NightLog{.file = dropped ? std::string() : std::move(file),
                  .dropped = dropped,
                  .time = std::move(time),
                  .journal = StderrIsJournal(),
                  .terminal = StdoutIsTerminal(),
                  .failures = 0};
}

void NightLog::OnStderr(std::string_view text) {
  WriteStderr("bbsrank-nightly: " + PlainText(text) + "\n");
}

bool NightLog::ToLog(LogLevel level, const std::string& text) {
  // The sysop's way to silence the log, as the shell's >>/dev/null was.
  if (dropped) return true;
  if (!file.empty()) {
    if (const SysError error = AppendToFile(file, time + " bbsrank: " + text + "\n")) {
      if (level == LogLevel::Info) OnStderr(text);
      OnStderr("the log file " + file + " cannot be written (" + SysErrorText(error) + ")");
      return false;
    }
    return true;
  }
  // Under systemd the journal has standard error's lines already.
  if (journal) return true;
  if (!SystemLogReachable()) {
    if (level == LogLevel::Info) OnStderr(text);
    return false;
  }
  SystemLog(level, text);
  return true;
}

void NightLog::Failure(std::string_view text) {
  ++failures;
  const std::string plain = PlainText(text);
  OnStderr(plain);
  ToLog(LogLevel::Error, plain);
}

void NightLog::Warning(std::string_view text) {
  const std::string plain = PlainText(text);
  OnStderr(plain);
  ToLog(LogLevel::Warning, plain);
}

void NightLog::Night(std::string_view text) {
  const std::string plain = PlainText(text);
  bool on_stderr = false;
  if (journal && file.empty() && !dropped) {
    // The journal takes the level from the line's start.
    WriteStderr("<6>bbsrank-nightly: " + plain + "\n");
    on_stderr = true;
  } else {
    on_stderr = !ToLog(LogLevel::Info, plain);
  }
  if (terminal && !on_stderr) {
    WriteStdout(plain + "\n");
    FlushStdout();
  }
}

}  // namespace bbsrank::nightly
