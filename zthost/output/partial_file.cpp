/*
 * Prepares a temporary file beside its target, then either renames it into place or removes it.
 * The constructor decides whether the path can be replaced at all, makes the file and registers it
 * with the stop handler. From then on the temporary flag says that a rename or a removal is still
 * owed: Commit does the first, Discard the second, and each then clears the flag and gives up the
 * slot.
 */
#include "zthost/output/partial_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "zthost/services/host_error.h"
#include "zthost/services/interrupt.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace zthost {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw HostError("cannot write " + Quoted(path) + ": " + why);
}

// The directory part with its separator ("" for none) and the base name.
void SplitPath(const std::string& path, std::string& directory, std::string& base) {
  const size_t slash = path.find_last_of("/\\");
  directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(_WIN32)
// kNone and kRegular both lead to a temporary file; only kOther is written in place.
enum class Existing { kNone, kRegular, kOther };

Existing Examine(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) Fail(path, "Is a directory");
    if (attributes & FILE_ATTRIBUTE_READONLY) Fail(path, "Permission denied");
  }
  // Devices (NUL, CON) have no attributes a path test shows: ask the handle.
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Existing::kNone;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? Existing::kRegular : Existing::kOther;
}

// A new, empty file of a name no one else holds.
std::string MakeTemporary(const std::string& path, const std::string& pattern) {
  // CREATE_NEW fails when the name is taken, so an existing file is never opened. Each retry adds
  // one more to the tick count, and an error other than a taken name ends the search.
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name =
        pattern + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt);
    HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return name;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt > 1000)
      Fail(path, Win32ErrorText(error));
  }
}

bool Replace(const std::string& from, const std::string& to, std::string& why) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  why = Win32ErrorText(GetLastError());
  return false;
}

void Remove(const std::string& name) { DeleteFileA(name.c_str()); }
#else
std::string MakeTemporary(const std::string& path, const std::string& pattern) {
  std::string name = pattern + "XXXXXX";
  const int fd = mkstemp(&name[0]);
  if (fd < 0) Fail(path, ErrnoText(errno));
  // mkstemp's 0600 would outlive the rename: the file gets what any new file would.
  const mode_t mask = umask(0);
  // umask can only be read by setting it, so the old value goes straight back. A mask of 022 gives
  // the file 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  return name;
}

// Hands the reason back instead of throwing, so that Commit can remove the temporary file before
// it reports.
bool Replace(const std::string& from, const std::string& to, std::string& why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  why = ErrnoText(errno);
  return false;
}

void Remove(const std::string& name) { unlink(name.c_str()); }
#endif

}  // namespace

PartialFile::PartialFile(const std::string& givenPath) : path(givenPath), target(givenPath) {
#if defined(_WIN32)
  const Existing existing = Examine(path);
  if (existing == Existing::kOther) {
    writePath = path;
    return;
  }
#else
  // stat follows links, so a link to a device counts as a device. A name that does not exist skips
  // these checks.
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) Fail(path, ErrnoText(EISDIR));
    if (!S_ISREG(status.st_mode)) {
      writePath = path;
      return;
    }
    // A rename needs rights on the directory only and would replace a read-only file, so that case
    // is refused here.
    if (access(path.c_str(), W_OK) != 0) Fail(path, ErrnoText(errno));
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code error;
      const std::filesystem::path named = std::filesystem::canonical(path, error);
      // Renaming over path would replace the link itself.
      if (!error) target = named.string();
    }
  }
#endif
  std::string directory, base;
  // The temporary file goes in the target's directory, since a rename cannot cross file systems:
  // out/clip.gif is written as out/.clip.gif.partial- with a unique ending.
  SplitPath(target, directory, base);
  // Hidden, and named after the file, so that a user who sees it knows whose it is.
  writePath = MakeTemporary(path, directory + "." + base + ".partial-");
  temporary = true;
  slot = ArmRemovalOnStop(writePath.c_str());
}

PartialFile::~PartialFile() { Discard(); }

void PartialFile::Discard() {
  if (!temporary) return;
  // Removed before the slot is given up, so that a stop in between still finds the file listed.
  Remove(writePath);
  temporary = false;
  DisarmRemoval(slot);
  slot = -1;
}

void PartialFile::Commit() {
  if (!temporary) return;
  std::string why;
  if (!Replace(writePath, target, why)) {
    Discard();
    Fail(path, why);
  }
  temporary = false;
  DisarmRemoval(slot);
  slot = -1;
}

}  // namespace zthost
