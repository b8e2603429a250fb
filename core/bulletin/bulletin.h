// The bulletin writer: a bulletin appears complete under its name, or not at all.
// It is written to a new file beside its name and moved over the name when committed;
// a bulletin that is never committed leaves the earlier one exactly as it was.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "bulletin/ansi_screen.h"
#include "platform/platform.h"

namespace bbsrank {

// A bulletin's first failure is kept, as a stream keeps its state: every later verb does
// nothing, and failure() and Commit report it. So a layout writes its lines without checking
// each, and the failure still reaches the one place that reports it.
class Bulletin {
 public:
  // Makes the new file beside `name`, found in the current directory without regard to
  // letter case.
  Failure Hold(std::string_view name);
  // The same in `directory` ("" or "." for the current one).
  Failure Hold(std::string_view directory, std::string_view name);

  // Appends bytes. A write failure is kept: failure() and Commit() report it.
  void Write(std::string_view bytes);
  // Appends `text` and CR LF.
  void WriteLine(std::string_view text);
  // Every byte appended from now on is read by `screen` too (none: by no screen), so that
  // what is drawn from the bulletin is drawn from exactly its bytes, without keeping them.
  void DrawOn(ScreenReader* screen) { screen_ = screen; }
  ScreenReader* screen() const { return screen_; }

  // Gives the new file the permission bits of `mode` through the file itself (see
  // ReplacementFile::SetPermissions); a failure is kept as a write's is.
  void SetPermissions(unsigned mode);

  // Keeps `failure` as the bulletin's own and drops the new file at once: the earlier
  // bulletin stays as it was.
  void Fail(Failure failure);
  const Failure& failure() const { return failure_; }

  // A console line that belongs to this bulletin's run (a missing banner), shown with its
  // outcome.
  void Note(std::string line) { notes_.push_back(std::move(line)); }
  const std::vector<std::string>& notes() const { return notes_; }
  // The banner that was not found, with its console line; none ("") when it was.
  void NoteMissingBanner(std::string_view name);
  const std::string& missing_banner() const { return missing_banner_; }

  // Writes out what is buffered, syncs it to disk and moves it over the bulletin's name.
  Failure Commit();

 private:
  friend std::vector<Failure> CommitSets(std::span<Bulletin* const> bulletins,
                                         std::span<const std::size_t> set_sizes);
  void Flush();

  ReplacementFile file_;
  std::string shown_name_;
  std::string buffer_;
  ScreenReader* screen_ = nullptr;
  Failure failure_;
  std::vector<std::string> notes_;
  std::string missing_banner_;
};

// Commits bulletins that are held and written, together: those without a failure are
// synced, then renamed one by one, then each directory is synced once. One failure per
// bulletin, in order (empty: committed); a bulletin that failed leaves only its own file as
// it was. With AllOrNone (a board's files), a bulletin that failed before leaves every other
// as it was too, and a failed rename the ones after it (kNotCommitted).
std::vector<Failure> CommitTogether(std::span<Bulletin* const> bulletins,
                                    CommitRule rule = CommitRule::EachOnItsOwn);

// The same with the bulletins in sets, each set the next `set_sizes[i]` bulletins in order (a
// bulletin and its plain copy): the bulletins of one set are committed all or none, as
// AllOrNone commits all of them, and the sets each on its own. One failure per bulletin.
std::vector<Failure> CommitSets(std::span<Bulletin* const> bulletins,
                                std::span<const std::size_t> set_sizes);

}  // namespace bbsrank
