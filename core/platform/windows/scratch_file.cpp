// The scratch file: opened without sharing and deleted by the system when its handle closes,
// which it does when the run ends in any way.
#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "platform/windows/support.h"

namespace bbsrank {
namespace {

// Where a read or write at `offset` starts.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

}  // namespace

struct ScratchFile::State {
  HANDLE handle = nullptr;
  std::string shown;

  ~State() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

ScratchFile::ScratchFile() : state_(std::make_unique<State>()) {}

ScratchFile::~ScratchFile() = default;

SysError ScratchFile::Open() {
  state_->shown = "a temporary file in the temporary directory";
  // The directory's length first: it may be past the plain APIs' limit of 260.
  const DWORD size = GetTempPathW(0, nullptr);
  if (size == 0) return LastError();
  std::wstring wide(size, L'\0');
  const DWORD length = GetTempPathW(size, wide.data());
  if (length == 0) return LastError();
  if (length >= size) return SysError{ERROR_FILENAME_EXCED_RANGE};  // it grew meanwhile
  wide.resize(length);
  std::wstring shown = wide;
  if (shown.size() > 1 && (shown.back() == L'\\' || shown.back() == L'/')) shown.pop_back();
  state_->shown = "a temporary file in " + Narrow(shown);
  // A new name each attempt; CREATE_NEW never opens a file already there.
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = wide + L"bbsrank-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt) +
                              L".tmp";
    // A `\\?\` name when the directory is deep.
    const std::wstring path = WidePath(Narrow(name));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      state_->handle = file;
      return {};
    }
    const SysError error = LastError();
    if (error.code != ERROR_FILE_EXISTS || attempt >= 100) return error;
  }
}

bool ScratchFile::IsOpen() const {
  return state_->handle != nullptr;
}

const std::string& ScratchFile::Shown() const {
  return state_->shown;
}

SysError ScratchFile::WriteAt(std::uint64_t offset, std::span<const unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at = At(offset + done);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
    DWORD wrote = 0;
    if (!WriteFile(state_->handle, bytes.data() + done, want, &wrote, &at)) return LastError();
    if (wrote == 0) return SysError{ERROR_DISK_FULL};
    done += wrote;
  }
  return {};
}

SysError ScratchFile::ReadAt(std::uint64_t offset, std::span<unsigned char> buffer,
                             std::size_t& got) {
  got = 0;
  while (got < buffer.size()) {
    OVERLAPPED at = At(offset + got);
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - got, 1U << 30));
    DWORD read = 0;
    if (!ReadFile(state_->handle, buffer.data() + got, want, &read, &at)) {
      const SysError error = LastError();
      if (error.code == ERROR_HANDLE_EOF) break;
      return error;
    }
    if (read == 0) break;
    got += read;
  }
  return {};
}

}  // namespace bbsrank
