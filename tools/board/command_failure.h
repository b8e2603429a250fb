// The one failure of the board tools: thrown where it is found, caught where the command
// began, which prints it on stderr and exits with its status.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "base/console.h"

namespace boardtool {

// The status of a fault in a text that bbsboard make reads.
inline constexpr int kTextFaultStatus = 1;
// The status of randboard's failures: its command line, or a file it cannot write.
inline constexpr int kGeneratorFailureStatus = 2;

// Printed as "[report line]\nPROGRAM: [SUBJECT: ]MESSAGE\n[PROGRAM: NOTE\n]". what() is the
// message alone; a text's fault reads "line N: what is wrong".
struct CommandFailure : std::runtime_error {
  CommandFailure(std::string subject, const std::string& message, int status)
      : std::runtime_error(message), subject(std::move(subject)), status(status) {}

  std::string subject;      // the file, directory or stream it concerns ("": the text read)
  int status;               // the exit status
  std::string report_line;  // a board file's "Runtime error" line, printed first ("": none)
  std::string note;         // one more line after the message ("": none)

  // The lines for stderr, each one plain line whatever names and text it quotes.
  std::string Lines(const std::string& program) const {
    std::string lines = report_line.empty() ? "" : report_line + "\n";
    lines += program + ": " + bbsrank::PlainText(subject.empty() ? "" : subject + ": ") +
             bbsrank::PlainText(what()) + "\n";
    if (!note.empty()) lines += program + ": " + bbsrank::PlainText(note) + "\n";
    return lines;
  }
};

}  // namespace boardtool
