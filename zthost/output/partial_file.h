// An output file written under a temporary name in its own directory and
// renamed to its name only once whole, so that a render that fails or is
// stopped leaves no broken file and an older file of that name as it was.
// The temporary file is removed when a PartialFile goes without Commit, and
// by the stop handler should a second stop signal end the program first.
//
// A name that is no regular file (/dev/null, a named pipe, a terminal) is
// written as it is: nothing could be renamed over it, and what is read from
// it cannot be taken back anyway. A symbolic link keeps pointing where it
// pointed: the file it names is the one replaced.
#pragma once

#include <string>

namespace zthost {

class PartialFile {
 public:
  // Makes the temporary file, empty; a HostError naming path when it cannot,
  // or when path is a directory or a file that may not be written.
  explicit PartialFile(const std::string& path);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Where to write: the temporary file, or the path itself when it is no
  // regular file.
  const std::string& WritePath() const { return writePath; }
  // Renames the written file to its name, once it is closed; a HostError
  // naming the path when that fails (the temporary file is then removed).
  void Commit();

 private:
  void Discard();
  std::string path;        // as given, for messages
  std::string target;      // what the rename replaces: path, or the file a link names
  std::string writePath;   // temporary, or path itself
  bool temporary = false;  // writePath is a temporary file still to be renamed or removed
  int slot = -1;           // of the stop handler's removals
};

}  // namespace zthost
