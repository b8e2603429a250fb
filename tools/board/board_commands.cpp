// The board's files as bbsboard writes them: the text of USERS.DAT and BBS.DAT, the files made
// from a text, and a snapshot of both. Each command throws its one failure, a CommandFailure.
#include "board_commands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/console.h"
#include "board/board_files.h"
#include "boardfile.h"
#include "boardtext.h"
#include "bulletin/bulletin.h"
#include "command_failure.h"
#include "platform/platform.h"
#include "rank/scan.h"

namespace boardtool {
namespace {

namespace fs = std::filesystem;
using bbsrank::FileRole;
using bbsrank::FileStep;

// A file's failure gives its DOS number, a text's fault kTextFaultStatus, the command line 2.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// The DOS numbers of the refusals: kFileNotFound for a board without its user file,
// kPathNotFound for a directory that is not there or cannot be made, kAccessDenied for a link
// in a copy's place or an old copy not removed.
using bbsrank::kAccessDenied;
using bbsrank::kFileNotFound;
using bbsrank::kPathNotFound;

// A board file's failure, reported as the programs report it, with the file named as it is
// on disk.
CommandFailure BoardFileFailure(const bbsrank::Failure& failure) {
  CommandFailure thrown(failure.file, failure.detail, failure.dos_number);
  thrown.report_line = bbsrank::RuntimeErrorLine(failure);
  return thrown;
}

// A system error met by `step` on `what`, with the system's words and its DOS number.
CommandFailure SystemFailure(const std::string& what, bbsrank::SysError error, FileStep step) {
  return CommandFailure(what, bbsrank::SysErrorText(error), bbsrank::DosErrorNumber(error, step));
}

struct BoardName {
  std::string_view name;   // as the programs open it
  std::string_view usual;  // as a new file is spelled
  FileRole role;
};

constexpr BoardName kUsers{bbsrank::kUserFileName, bbsrank::kUserFileShown, FileRole::UserFile};
constexpr BoardName kSystem{bbsrank::kSystemFileName, bbsrank::kSystemFileShown,
                            FileRole::SystemFile};

// The path under which `file` is in `dir`: the name on disk in whatever letter case it has
// there, or its usual spelling when it is not there; the directory as the user gave it.
std::string OnDisk(const std::string& dir, const BoardName& file) {
  return bbsrank::FindInDirectory(dir, file.usual);
}

// A directory that cannot be used: 3, path not found, or the number of the run's own error
// (a link not trusted: 5).
CommandFailure DirectoryFailure(const std::string& dir, bbsrank::SysError error) {
  const bbsrank::SpecialError* special = bbsrank::FindSpecialError(error);
  return CommandFailure(dir, bbsrank::SysErrorText(error),
                        special != nullptr ? special->dos_number : kPathNotFound);
}

// A directory the files are read from or written into; nothing is entered.
void CheckDirectory(const std::string& dir) {
  if (const bbsrank::SysError error = bbsrank::CheckDirectory(dir)) {
    throw DirectoryFailure(dir, error);
  }
}

// A board file opened for reading, and its blocks; the failures are the programs'.
struct BoardInput {
  BoardName file;
  std::string shown;
  bbsrank::InputFile input;
  std::array<unsigned char, kBlockSize> buffer{};
  std::uint64_t size = 0;  // the bytes read so far

  // False when the board has no such file.
  bool Open(const std::string& dir, const BoardName& name) {
    file = name;
    bbsrank::Failure failure = bbsrank::OpenBoardFile(input, name.name, name.role, dir);
    shown = OnDisk(dir, name);
    if (bbsrank::IsMissing(failure)) return false;
    if (failure) {
      failure.file = shown;
      throw BoardFileFailure(failure);
    }
    return true;
  }

  std::string_view Next() {
    std::size_t got = 0;
    if (const bbsrank::SysError error = input.ReadFull(buffer, got)) {
      throw BoardFileFailure(bbsrank::IoFailure(file.role, FileStep::Read, shown, error));
    }
    size += got;
    return {reinterpret_cast<const char*>(buffer.data()), got};
  }

  boardtext::ReadBlock Reader() {
    return [this] { return Next(); };
  }
};

// Standard output, written in blocks, every write checked; a failure ends the dump.
struct TextOutput {
  std::string pending;

  void Put(std::string_view text) {
    pending.append(text);
    if (pending.size() >= kBlockSize) Flush();
  }

  void Flush() {
    const bbsrank::SysError error = bbsrank::WriteStdoutAndFlush(pending);
    pending.clear();
    if (error) throw SystemFailure("standard output", error, FileStep::Write);
  }

  void Close() {
    Flush();
    if (std::fclose(stdout) != 0) {
      throw SystemFailure("standard output", bbsrank::SysError{errno != 0 ? errno : EIO},
                          FileStep::Close);
    }
  }
};

}  // namespace

int Dump(const std::string& dir) {
  CheckDirectory(dir);
  BoardInput users;
  BoardInput system;
  const bool has_users = users.Open(dir, kUsers);
  const bool has_system = system.Open(dir, kSystem);
  if (!has_users && !has_system) {
    throw CommandFailure(dir, "no USERS.DAT and no BBS.DAT", kFileNotFound);
  }
  TextOutput out;
  const boardtext::TextSink put = [&](std::string_view text) { out.Put(text); };
  out.Put(boardtext::Heading());
  if (has_system) boardtext::DumpSystem(system.Reader(), put);
  std::size_t count = 0;
  if (has_users) {
    if (has_system) out.Put("\n");
    count = boardtext::DumpUsers(users.Reader(), put);
  }
  out.Put(boardtext::EndLine(count));
  out.Close();
  if (has_users && users.size % boardfile::kUserRecordSize != 0) {
    bbsrank::WriteStderr("bbsboard: " + bbsrank::PlainText(users.shown) +
                         " ends in a partial record; the text keeps it as it is\n");
  }
  return 0;
}

namespace {

// ---- Writing the board's files -------------------------------------------------------------

// One of the board's files being replaced: held through the bulletin writer until the
// commit.
struct HeldFile {
  BoardName file;
  std::string shown;
  bbsrank::Bulletin bulletin;

  // The writer's failure, reported for this file.
  CommandFailure Failed() const {
    bbsrank::Failure failure = bulletin.failure();
    failure.role = file.role;
    return BoardFileFailure(failure);
  }

  void Hold(const std::string& dir, const BoardName& name) {
    file = name;
    shown = OnDisk(dir, name);
    if (bulletin.Hold(dir, name.usual)) throw Failed();
  }

  // The copy's permissions, set on the new file itself before it holds any byte.
  void SetPermissions(unsigned mode) {
    bulletin.SetPermissions(mode);
    if (bulletin.failure()) throw Failed();
  }

  void Write(std::string_view bytes) {
    bulletin.Write(bytes);
    if (bulletin.failure()) throw Failed();
  }
};

// Commits the held files so that the board has either all of them new or all of them as they
// were: each was checked and made when it was held, all are synced before any is renamed, and
// only a rename failing after another has succeeded can part them; then the message says
// which file is which.
void CommitBoard(std::span<HeldFile* const> files) {
  std::vector<bbsrank::Bulletin*> bulletins;
  for (HeldFile* file : files) bulletins.push_back(&file->bulletin);
  const std::vector<bbsrank::Failure> failures =
      bbsrank::CommitTogether(bulletins, bbsrank::CommitRule::AllOrNone);
  const std::string not_committed = bbsrank::SysErrorText(bbsrank::kNotCommitted);
  const HeldFile* culprit = nullptr;
  std::string committed;
  std::string old_ones;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string& list = failures[i] ? old_ones : committed;
    list += list.empty() ? files[i]->shown : " and " + files[i]->shown;
    // A file left as it was for another's failure is not the one to report.
    if (culprit == nullptr && failures[i] && failures[i].detail != not_committed) {
      culprit = files[i];
    }
  }
  if (culprit == nullptr) return;
  CommandFailure failure = culprit->Failed();
  if (!committed.empty()) {
    failure.note =
        committed + " already holds the new board, " + old_ones + " still the earlier one";
  }
  throw failure;
}

// Whether anything, a dangling link included, is at `path`.
bool Present(const std::string& path) {
  std::error_code unknown;
  return fs::exists(fs::symlink_status(bbsrank::FileSystemPath(path), unknown));
}

// The programs read a file under the name they find first (in lower case exactly, else in
// any letter case), which need not be the one a snapshot or make replaces: a second spelling
// beside it would leave them reading the earlier file. Refused, as a link in a file's place
// is; `again` says what to do once one is removed.
void RefuseSecondSpelling(const std::string& dir, const BoardName& file, std::string_view again) {
  const std::string read = bbsrank::FindInDirectory(dir, file.name);
  const std::string replaced = OnDisk(dir, file);
  if (read == replaced || !Present(read) || !Present(replaced)) return;
  throw CommandFailure(read,
                       "a second spelling beside " + replaced +
                           ", which the bulletin programs would read instead of the new copy; "
                           "remove one and " +
                           std::string(again),
                       kAccessDenied);
}

// Where make's text goes: each file's section holds that file, its bytes go into it.
struct MadeBoard {
  std::string dir;
  HeldFile users;
  HeldFile system;
  std::array<HeldFile*, 2> held{};  // the files whose sections came
  std::size_t count = 0;

  // USERS.DAT first, whatever the order of the sections: the order of the renames.
  std::span<HeldFile* const> InCommitOrder() {
    std::sort(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count),
              [this](const HeldFile* a, const HeldFile* b) { return a == &users && b != &users; });
    return std::span(held.data(), count);
  }

  HeldFile& Of(boardtext::BoardFile file) {
    return file == boardtext::BoardFile::Users ? users : system;
  }

  boardtext::FileSinks Sinks() {
    return {.start =
                [this](boardtext::BoardFile file) {
                  HeldFile& section = Of(file);
                  const BoardName& name = file == boardtext::BoardFile::Users ? kUsers : kSystem;
                  RefuseSecondSpelling(dir, name, "make the board again");
                  section.Hold(dir, name);
                  held[count++] = &section;
                },
            .write = [this](boardtext::BoardFile file,
                            std::string_view bytes) { Of(file).Write(bytes); }};
  }
};

// The text's source: a file, or standard input.
struct TextInput {
  std::string shown;  // as make's messages name it
  bool standard_input = false;
  bbsrank::InputFile file;
  std::array<unsigned char, kBlockSize> buffer{};

  void Open(const std::string& path) {
    standard_input = path == "-";
    shown = standard_input ? "standard input" : path;
    if (standard_input) return;
    if (const bbsrank::SysError error = bbsrank::OpenRegularFile(file, path)) {
      throw SystemFailure(path, error, FileStep::Open);
    }
  }

  std::string_view Next() {
    std::size_t got = 0;
    if (standard_input) {
      if (const bbsrank::SysError error = bbsrank::ReadStdin(buffer, got)) {
        throw SystemFailure(shown, error, FileStep::Read);
      }
    } else if (const bbsrank::SysError error = file.ReadFull(buffer, got)) {
      throw SystemFailure(shown, error, FileStep::Read);
    }
    return {reinterpret_cast<const char*>(buffer.data()), got};
  }
};

}  // namespace

int Make(const std::string& text_path, const std::string& dir) {
  TextInput text;
  text.Open(text_path);
  CheckDirectory(dir);
  MadeBoard board;
  board.dir = dir;
  boardtext::TextReader reader(board.Sinks());
  try {
    for (std::string_view block = text.Next(); !block.empty(); block = text.Next()) {
      reader.Feed(block);
    }
    reader.Finish();
  } catch (CommandFailure& failure) {
    // A fault of the text names no file: it is the text's. A held file's failure goes on as
    // it is.
    if (failure.subject.empty()) failure.subject = text.shown;
    throw;
  }
  // The whole text was good: only now is anything renamed.
  CommitBoard(board.InCommitOrder());
  return 0;
}

namespace {

// ---- Snapshot ------------------------------------------------------------------------------

// The path's text, which is UTF-8 (on Windows the run reads its command line so).
std::string Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The directories a snapshot made, removed again when it fails (each only while empty, the
// deepest first, after the copies were dropped): a refused snapshot leaves nothing behind.
struct MadeDirectories {
  std::vector<fs::path> made;
  bool kept = false;

  MadeDirectories() = default;
  MadeDirectories(const MadeDirectories&) = delete;
  MadeDirectories& operator=(const MadeDirectories&) = delete;
  ~MadeDirectories() {
    if (kept) return;
    for (auto part = made.rbegin(); part != made.rend(); ++part) {
      std::error_code unknown;
      if (!fs::remove(*part, unknown)) return;
    }
  }
};

// Makes the snapshot directory where it is missing, one part at a time, each in the directory
// judged before it: a link on the way is followed only when trusted.
void MakeDirectory(const std::string& dir, MadeDirectories& made_here) {
  // An empty name is no directory (a script's unset variable): never the current one, which
  // may be the board's own.
  if (dir.empty()) {
    CheckDirectory(dir);  // refused in the system's words, as dump and make refuse it
    throw CommandFailure(dir, "no directory", kPathNotFound);
  }
  fs::path made;
  for (const fs::path& part : bbsrank::FileSystemPath(dir)) {
    made /= part;
    if (!made.has_relative_path()) continue;  // the root: there
    const bool there = Present(Text(made));
    if (const bbsrank::SysError error = bbsrank::MakeDirectory(Text(made))) {
      throw DirectoryFailure(Text(made), error);
    }
    if (!there) made_here.made.push_back(made);
  }
}

// A copy in the snapshot is the snapshot's own file: a symbolic link in its place was put
// there by someone else, and is neither followed out of the directory nor replaced.
// A look that fails is left to the copy's own making, which meets the same error there.
void RefuseLink(const std::string& copy) {
  bool link = false;
  if (!bbsrank::IsSymbolicLink(copy, link) && link) {
    throw CommandFailure(copy,
                         "a symbolic link, not a snapshot's own copy; remove it and take the "
                         "snapshot again",
                         kAccessDenied);
  }
}

}  // namespace

int Snapshot(const std::string& snapshot_dir, const std::string& board_dir) {
  CheckDirectory(board_dir);
  BoardInput users;
  BoardInput system;
  if (!users.Open(board_dir, kUsers)) {
    throw CommandFailure(OnDisk(board_dir, kUsers),
                         "not there; a snapshot needs the board's user file", kFileNotFound);
  }
  const bool has_system = system.Open(board_dir, kSystem);

  MadeDirectories made;
  MakeDirectory(snapshot_dir, made);
  if (bbsrank::SameDirectory(snapshot_dir, board_dir)) {
    throw CommandFailure(snapshot_dir,
                         "the board's own directory; a snapshot there would replace the board's "
                         "files",
                         kUsageStatus);
  }
  const std::string users_name = OnDisk(snapshot_dir, kUsers);
  const std::string system_name = OnDisk(snapshot_dir, kSystem);
  RefuseSecondSpelling(snapshot_dir, kUsers, "take the snapshot again");
  RefuseSecondSpelling(snapshot_dir, kSystem, "take the snapshot again");
  RefuseLink(users_name);
  RefuseLink(system_name);

  // Each copy takes its file's permissions, writable by its owner so that the next snapshot
  // can replace it, and never setuid, setgid or sticky.
  constexpr unsigned kOwnerWrite = 0200;
  HeldFile users_copy;
  HeldFile system_copy;
  users_copy.Hold(snapshot_dir, kUsers);
  users_copy.SetPermissions(users.input.Permissions() | kOwnerWrite);
  std::array<HeldFile*, 2> held = {&users_copy, &system_copy};
  if (has_system) {
    system_copy.Hold(snapshot_dir, kSystem);
    system_copy.SetPermissions(system.input.Permissions() | kOwnerWrite);
  }
  // One read of each file, as it is; a file the programs would refuse spoils no snapshot.
  for (std::string_view block = users.Next(); !block.empty(); block = users.Next()) {
    users_copy.Write(block);
  }
  const std::uint64_t partial = users.size % boardfile::kUserRecordSize;
  if (users.size == 0 || partial != 0) {
    const std::string fault = users.size == 0
                                  ? std::string("empty: a snapshot of no users")
                                  : bbsrank::IncompleteRecord(users.size - partial, partial);
    throw BoardFileFailure(bbsrank::ShortRead(FileRole::UserFile, users.shown, fault));
  }
  if (has_system) {
    for (std::string_view block = system.Next(); !block.empty(); block = system.Next()) {
      system_copy.Write(block);
    }
    if (system.size < boardfile::kSystemRecordSize) {
      throw BoardFileFailure(
          bbsrank::ShortRead(FileRole::SystemFile, system.shown,
                             "incomplete record (" + std::to_string(system.size) + " of " +
                                 std::to_string(boardfile::kSystemRecordSize) + " bytes)"));
    }
  }
  CommitBoard(std::span(held.data(), has_system ? 2 : 1));
  made.kept = true;

  if (!has_system) {
    // A BBS.DAT of an earlier snapshot would not belong to this one.
    if (const bbsrank::SysError error = bbsrank::RemoveFile(system_name)) {
      throw CommandFailure(system_name,
                           bbsrank::SysErrorText(error) + " (a BBS.DAT of an earlier snapshot; " +
                               users_name + " already holds the new one)",
                           kAccessDenied);
    }
  }
  return 0;
}

std::optional<CommandFailure> TakeSnapshot(const std::string& snapshot_dir,
                                           const std::string& board_dir) {
  try {
    Snapshot(snapshot_dir, board_dir);
  } catch (const CommandFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

}  // namespace boardtool
