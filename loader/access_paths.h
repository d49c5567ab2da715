// DLLAccessPaths: the process-wide table of library directories by category.
//
// The host hands the module its directories through SetDLLAccessPath as a
// path list: entries of a name, "=" and a directory, each closed by a NUL
// byte, the list closed by an empty entry (so a list with entries ends in two
// NULs and a list without entries is one NUL). The table stores them by name,
// every directory with a trailing backslash; the library loader asks it for
// the directory of a category and passes the whole table on, in the same list
// format, to every library it opens.
//
// No lock: the table is written only by ParseList, which callers must not
// run while another operation on it runs. AddRef and Release are atomic.
//
// Out of memory (strings and map degrade, see foundation/): an entry that
// cannot be copied whole is skipped rather than stored truncated, a directory
// left empty by a failed copy is never handed out, and ExportList sends a
// list only when it could build all of it.
#pragma once

#include <cstdint>

#include "foundation/byte_string.h"
#include "foundation/string_map.h"
#include "host/visual_plugin.h"
#include "platform/win32.h"

// Path categories that the table can be asked for by code; it stores any
// name it receives, not only these.
enum DLLAccessCategory : uint16_t {
  DT_NotDef = 0,
  DT_Plugins = 1,
  DT_Codecs = 2,
  DT_EncSDK = 3,
  DT_Common = 4,
  DT_Update = 5,
};
constexpr uint32_t kDLLAccessCategoryCount = 6;

// The name under which the table stores a category's directory, or null for
// a code of kDLLAccessCategoryCount or more.
const char* DLLAccessCategoryName(uint32_t code);

class DLLAccessPaths {
 public:
  DLLAccessPaths();
  // Applies envAssignment (its result ignored), then frees every entry.
  virtual ~DLLAccessPaths();
  // The count after the increment.
  virtual LONG AddRef();
  // The count left; at 0 or below the object deletes itself and returns 0.
  // Only for tables on the heap: the process-wide one is never released.
  virtual LONG Release();

  DLLAccessPaths(const DLLAccessPaths&) = delete;
  DLLAccessPaths& operator=(const DLLAccessPaths&) = delete;

  // Stores every "name=directory" entry of the list; entries without "=" or
  // with an empty directory are skipped. The list is only read. Null stores
  // nothing. Always 0.
  int32_t ParseList(const char* list);
  // Stores path, with a backslash appended unless its last byte is one,
  // under name. A null or empty path stores nothing. Always 0.
  int32_t SetPath(const char* name, const char* path);
  // The directory of a category (low 16 bits of code), or null. The text
  // belongs to the table: copy it before the table can change.
  // (Not const: the stored text is reached through the map's FindOrInsert,
  // which finds the entry and inserts nothing.)
  const char* GetPathByCategory(uint32_t code);
  const char* GetPathByName(const char* name);
  // Builds the path list in one allocation of exactly its size and calls
  // receiver once with it; an empty table calls nothing. 0, or E_FAIL when
  // the list could not be built (receiver not called).
  HRESULT ExportList(SetDLLAccessPathFunction receiver) const;
  // Hands envAssignment ("NAME=value") to the process environment and
  // clears it. 0 when it is empty or was applied, else E_FAIL.
  HRESULT ApplyEnvAssignment();

 private:
  // Tests reach the fields through this peer: the module itself stores no
  // assignment and never empties the table.
  friend struct DLLAccessPathsTestPeer;

  LONG volatile refCount;
  StringMap paths;  // category name -> directory ending in a backslash
  ByteString envAssignment;
};

// The process-wide table: a static object, constructed before the module's
// other static objects and its attach work, destroyed after them. Never null.
DLLAccessPaths* TheAccessPaths();
