// The bulletin writer: a bulletin appears complete under its name, or not at all.
// It is written to a temporary file beside its name and moved over the name on Commit;
// a bulletin that is never committed leaves the earlier one exactly as it was.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "platform.h"

namespace bbsrank {

class Bulletin {
 public:
  // Creates the temporary file beside `name` (found without regard to letter case).
  Failure Hold(std::string_view name);
  // The same in `directory` ("" or "." for the current one).
  Failure Hold(std::string_view directory, std::string_view name);

  // Appends bytes. A write failure is kept: failure() and Commit() report it.
  void Write(std::string_view bytes);
  // Appends `text` and CR LF.
  void WriteLine(std::string_view text);

  const Failure& failure() const { return failure_; }

  // Writes out what is buffered, syncs it to disk and moves it over the bulletin's name.
  Failure Commit();

 private:
  void Flush();

  ReplacementFile file_;
  std::string shown_name_;
  std::string buffer_;
  Failure failure_;
};

}  // namespace bbsrank
