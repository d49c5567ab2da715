// The access path table fed arbitrary path lists.
//
// Input: one options byte (bit 0: a double-byte code page; bit 1: a null
// list first), then bytes read as one path list after another, each ending
// at its empty entry; the fuzzer closes the last one with two NULs so that
// every list is well formed. Each list goes to ParseList of a fresh table,
// and the table must then hold what a model of the list rules says: the
// name before the first "=" (a character search, so under a double-byte code
// page an "=" that is a trail byte does not count), the path after it with a
// backslash added unless its last byte is one, entries without "=" or with
// an empty path skipped, later lists replacing only the names they carry.
//
// ExportList must send exactly that table, once, in the map's order (bucket
// by bucket, the latest first insertion first), as one buffer of exactly its
// size; and the list it sent, parsed by another fresh table, must give the
// same name -> directory pairs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "loader/access_paths.h"
#include "platform/win32.h"

namespace {

using zt_fuzz::Escaped;

constexpr uint32_t kBuckets = 17;

bool dbcs = false;

bool IsLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Index of the first single-byte "=" in a NUL-free entry, or npos.
size_t FindEquals(const std::string& entry) {
  for (size_t i = 0; i < entry.size();) {
    if (dbcs && IsLead(static_cast<unsigned char>(entry[i])) && i + 1 < entry.size()) {
      i += 2;
      continue;
    }
    if (entry[i] == '=') return i;
    ++i;
  }
  return std::string::npos;
}

uint32_t Bucket(const std::string& key) {
  uint32_t h = 0;
  for (size_t i = 0; i < key.size();) {
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
    i += dbcs && IsLead(static_cast<unsigned char>(key[i])) && i + 1 < key.size() ? 2 : 1;
  }
  return h % kBuckets;
}

struct Model {
  std::map<std::string, std::pair<std::string, uint64_t>> entries;  // name -> directory, first insertion
  uint64_t next = 0;

  // Reads one list from `list`; the result is the number of bytes it spans,
  // its closing empty entry included.
  size_t Parse(const char* list) {
    size_t at = 0;
    for (;;) {
      const std::string entry(list + at);
      at += entry.size() + 1;
      if (entry.empty()) return at;
      const size_t equals = FindEquals(entry);
      if (equals == std::string::npos) continue;
      const std::string name = entry.substr(0, equals);
      std::string path = entry.substr(equals + 1);
      if (path.empty()) continue;
      if (path.back() != '\\') path += '\\';
      auto found = entries.find(name);
      if (found == entries.end()) {
        entries[name] = {path, next++};
      } else {
        found->second.first = path;
      }
    }
  }

  std::map<std::string, std::string> Pairs() const {
    std::map<std::string, std::string> pairs;
    for (const auto& e : entries) pairs[e.first] = e.second.first;
    return pairs;
  }

  // The list ExportList must send.
  std::string List() const {
    std::vector<const std::pair<const std::string, std::pair<std::string, uint64_t>>*> order;
    for (const auto& e : entries) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
      const uint32_t ba = Bucket(a->first), bb = Bucket(b->first);
      if (ba != bb) return ba < bb;
      return a->second.second > b->second.second;
    });
    std::string list;
    for (const auto* e : order) list += e->first + "=" + e->second.first + std::string(1, '\0');
    return list + std::string(1, '\0');
  }
};

// What the receiver of ExportList was given.
int receiverCalls = 0;
std::string received;

int32_t ZT_EXPORTCALL Receiver(const char* list) {
  ++receiverCalls;
  received.clear();
  // Entries up to the empty one; ASan catches a read past the buffer.
  for (size_t at = 0;;) {
    const size_t length = std::strlen(list + at);
    received.append(list + at, length + 1);
    at += length + 1;
    if (length == 0) break;
  }
  return 0;
}

std::string Export(const DLLAccessPaths& table, HRESULT* result) {
  receiverCalls = 0;
  received.clear();
  *result = table.ExportList(Receiver);
  return received;
}

std::map<std::string, std::string> PairsOf(const std::string& list) {
  Model model;
  model.Parse(list.c_str());
  return model.Pairs();
}

std::string Describe(const std::map<std::string, std::string>& pairs) {
  std::string text;
  for (const auto& p : pairs) text += " " + Escaped(p.first) + "=" + Escaped(p.second);
  return text;
}

void CheckQueries(DLLAccessPaths& table, const Model& model) {
  for (const auto& e : model.entries) {
    const char* have = table.GetPathByName(e.first.c_str());
    ZT_FUZZ_CHECK(have != nullptr && e.second.first == have, "GetPathByName(" + Escaped(e.first) + ") gave " +
                                                                 (have ? Escaped(have) : "null") + ", want " +
                                                                 Escaped(e.second.first));
  }
  static const uint32_t highWords[] = {0, 0x10000u, 0xFFFF0000u};
  for (uint32_t code = 0; code <= 7; ++code) {
    const char* name = DLLAccessCategoryName(code);
    auto found = name != nullptr ? model.entries.find(name) : model.entries.end();
    for (uint32_t high : highWords) {
      const char* have = table.GetPathByCategory(code | high);
      if (found == model.entries.end()) {
        ZT_FUZZ_CHECK(have == nullptr,
                      "GetPathByCategory(" + std::to_string(code | high) + ") gave " + Escaped(have));
      } else {
        ZT_FUZZ_CHECK(have != nullptr && found->second.first == have,
                      "GetPathByCategory(" + std::to_string(code | high) + ") differs");
      }
    }
  }
  // A name never stored is not found (and, as ExportList shows afterwards,
  // not inserted either).
  const char probe[] = "\x01probe";
  if (model.entries.count(probe) == 0)
    ZT_FUZZ_CHECK(table.GetPathByName(probe) == nullptr, "a query found a name never stored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t options = size > 0 ? data[0] : 0;
  if (size > 0) ++data, --size;
  dbcs = zt_fuzz::UseDoubleByteCodePage((options & 1) != 0);

  // Exactly the bytes and the two NULs that close them, on the heap, so that
  // a read past the list is a reported overflow.
  const size_t bufferSize = size + 2;
  std::unique_ptr<char[]> buffer(new char[bufferSize]);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  buffer[size] = '\0';
  buffer[size + 1] = '\0';

  Model model;
  std::unique_ptr<DLLAccessPaths> table(new DLLAccessPaths());
  if ((options & 2) != 0) ZT_FUZZ_CHECK(table->ParseList(nullptr) == 0, "ParseList(null) is not 0");
  for (size_t at = 0; at < bufferSize;) {
    // Only the model decides where a list ends; the table is handed the
    // bytes from the list's start and must stop at its empty entry itself.
    ZT_FUZZ_CHECK(table->ParseList(buffer.get() + at) == 0, "ParseList is not 0");
    at += model.Parse(buffer.get() + at);
    if (at + 1 >= bufferSize) break;  // what is left is the closing NUL
  }
  CheckQueries(*table, model);

  HRESULT result = 0;
  const std::string list = Export(*table, &result);
  ZT_FUZZ_CHECK(result == S_OK, "ExportList failed: " + std::to_string(result));
  if (model.entries.empty()) {
    ZT_FUZZ_CHECK(receiverCalls == 0, "ExportList called the receiver for an empty table");
  } else {
    const std::string want = model.List();
    ZT_FUZZ_CHECK(receiverCalls == 1 && list == want, "ExportList sent " + Escaped(list) + " (" +
                                                          std::to_string(receiverCalls) + " calls), want " +
                                                          Escaped(want));

    // The list a library receives rebuilds the same table.
    std::unique_ptr<DLLAccessPaths> copy(new DLLAccessPaths());
    ZT_FUZZ_CHECK(copy->ParseList(list.c_str()) == 0, "ParseList of the exported list is not 0");
    Model copyModel;
    copyModel.Parse(list.c_str());
    const std::string again = Export(*copy, &result);
    ZT_FUZZ_CHECK(result == S_OK && receiverCalls == 1, "ExportList of the copy failed");
    ZT_FUZZ_CHECK(PairsOf(again) == model.Pairs(), "the exported list rebuilt" + Describe(PairsOf(again)) +
                                                       "; want" + Describe(model.Pairs()));
    ZT_FUZZ_CHECK(again == copyModel.List(), "the copy's list is not in its map order: " + Escaped(again));
    CheckQueries(*copy, copyModel);
  }
  ZT_FUZZ_CHECK(table->ApplyEnvAssignment() == S_OK, "ApplyEnvAssignment of an empty assignment failed");
  table.reset();
  zt_fuzz::UseDoubleByteCodePage(false);
  return 0;
}
