// Test access to a DLLAccessPaths table's fields: the module never stores an
// environment assignment and never empties the table, but tests must.
#pragma once

#include <map>
#include <string>

#include "loader/access_paths.h"

struct DLLAccessPathsTestPeer {
  static void RemoveAll(DLLAccessPaths& table) { table.paths.RemoveAll(); }
  static void SetEnvAssignment(DLLAccessPaths& table, const char* assignment) {
    table.envAssignment = assignment;
  }
  static std::string EnvAssignment(const DLLAccessPaths& table) { return table.envAssignment.Chars(); }
  static LONG RefCount(const DLLAccessPaths& table) { return table.refCount; }
  static uint32_t EntryCount(const DLLAccessPaths& table) { return table.paths.EntryCount(); }
  // A constructed table's last field is a string, whose text is never null;
  // before construction the static object is all zero.
  static bool Constructed(const DLLAccessPaths& table) { return table.envAssignment.Chars() != nullptr; }

  // Every stored name -> directory, read from the map itself.
  static std::map<std::string, std::string> Entries(const DLLAccessPaths& table) {
    std::map<std::string, std::string> entries;
    ByteString name;
    ByteString directory;
    StringMap::Position at = table.paths.EntryCount() != 0 ? StringMap::StartPosition : 0;
    while (at != 0) {
      table.paths.GetNext(at, name, directory);
      entries[std::string(name.Chars(), name.Length())] = std::string(directory.Chars(), directory.Length());
    }
    return entries;
  }
};
