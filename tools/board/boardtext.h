// A board's text form, for people to read and edit: USERS.DAT and BBS.DAT as one text, and
// back, byte for byte. The form is described in docs/man/bbsboard.1; examples/board/board.txt
// is one. Both directions stream: a record at a time, in memory of a fixed size.
// boardtext_dump.cpp writes the text, boardtext_make.cpp reads it; boardtext_form.h holds the
// pieces of the form that both know.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_failure.h"

namespace boardtext {

// The longest line make reads; no line that dump writes comes near it.
inline constexpr std::size_t kMaxLineSize = 4096;

enum class BoardFile { Users, System };

// The next bytes of a file, or an empty view when it has ended. A source reports its own
// failures by throwing.
using ReadBlock = std::function<std::string_view()>;
// Takes the next piece of the text, or of a file being made.
using TextSink = std::function<void(std::string_view)>;

// ---- dump ----------------------------------------------------------------------------------

// The text's first lines.
std::string Heading();
// The [BBS.DAT] section of the file that `read` gives.
void DumpSystem(const ReadBlock& read, const TextSink& out);
// The [USERS.DAT] section of the file that `read` gives; returns the number of whole records.
std::size_t DumpUsers(const ReadBlock& read, const TextSink& out);
// The text's last line, which make requires: a text cut short has none.
std::string EndLine(std::size_t users);

// ---- make ----------------------------------------------------------------------------------

// Where make's files go as the text is read: `start` when a file's section begins (once
// per file), then its bytes in order through `write`.
struct FileSinks {
  std::function<void(BoardFile)> start;
  std::function<void(BoardFile, std::string_view)> write;
};

// Reads a text as it comes, in blocks of any size, and writes the files it describes into
// `sinks`. A file is complete only when Finish returned: after a fault in the text (thrown by
// Feed or Finish as a CommandFailure without a subject, its message "line N: what is wrong",
// quoting at most a short excerpt) what was written must be dropped.
class TextReader {
 public:
  explicit TextReader(FileSinks sinks);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  void Feed(std::string_view bytes);
  // The text has ended: its end line must have come, with the count of its users.
  void Finish();

  struct State;

 private:
  void Line(std::string_view line);

  std::string pending_;  // the start of a line whose end has not come yet
  std::size_t line_number_ = 0;
  std::unique_ptr<State> state_;
};

// ---- whole files in memory, for the tests and the fuzz target -------------------------------

// A board's two files as bytes; a file the board does not have is absent.
struct Board {
  std::optional<std::string> users;   // USERS.DAT
  std::optional<std::string> system;  // BBS.DAT
};

// The text of a board: every field the programs read, and every other byte as hex, so that
// Make gives back the same files. A USERS.DAT that ends in a partial record and a BBS.DAT
// shorter than its record come back as they are too.
std::string Dump(const Board& board);

// The files a text describes; a file without a section in the text stays absent. Throws a
// CommandFailure for the first line that is wrong, as TextReader does.
Board Make(std::string_view text);

}  // namespace boardtext
