// StringMap driven by an operation script, against a std::map model that
// also knows the iteration order the map promises: bucket by bucket (the
// multiply-by-33 hash over signed bytes, stepping by characters under a
// double-byte code page), and within a bucket the latest first insertion
// first. The pool rules are checked too: the bucket array from the first
// insertion on, one node block per nodesPerBlock distinct keys.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/byte_string.h"
#include "foundation/string_map.h"
#include "fuzz/fuzz_input.h"
#include "platform/win32.h"

namespace {

using zt_fuzz::Escaped;
using zt_fuzz::FuzzInput;

// Plays one script of operations on a StringMap and a plain model side by side, and compares
// results as it goes. Each step picks a key and an operation, applies it to both, and ends in
// CheckShape; CheckIteration runs when the script asks and once more after the last step.
// ModelHash decides the bucket order that Model::Order predicts, and it reads the shared dbcs
// flag, so that flag has to be set before a key is hashed.
constexpr uint32_t kBuckets = 17;

bool dbcs = false;

// These are the lead-byte ranges of code page 932 (Shift-JIS). They must match the code page in
// force, or model and map would step through a key differently.
bool IsLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

uint32_t ModelHash(const std::string& key) {
  uint32_t h = 0;
  for (size_t i = 0; i < key.size();) {
    // The sign extension matters: byte 0xE9 adds -23, not 233. "AB" gives 65 * 33 + 66 = 2211,
    // which is bucket 1 of 17.
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(key[i])));
    // A trail byte is skipped unhashed, so under the double-byte page keys differing only there
    // collide. A lead byte ending the key counts as a single character.
    i += dbcs && IsLead(static_cast<unsigned char>(key[i])) && i + 1 < key.size() ? 2 : 1;
  }
  return h;
}

struct Entry {
  std::string value;
  uint64_t sequence;  // of the first insertion since the last RemoveAll
};

struct Model {
  std::map<std::string, Entry> entries;
  // Not reset by RemoveAll: only the relative order of live entries counts.
  uint64_t nextSequence = 0;
  int32_t nodesPerBlock = 1;

  std::vector<std::pair<std::string, std::string>> Order() const {
    std::vector<std::pair<const std::string*, const Entry*>> all;
    for (const auto& e : entries) all.emplace_back(&e.first, &e.second);
    // Sequence numbers are unique, so no two entries tie and an unstable sort still gives one
    // definite order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      const uint32_t ba = ModelHash(*a.first) % kBuckets, bb = ModelHash(*b.first) % kBuckets;
      if (ba != bb) return ba < bb;
      return a.second->sequence > b.second->sequence;
    });
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& e : all) order.emplace_back(*e.first, e.second->value);
    return order;
  }
};

std::string Str(const ByteString& s) { return std::string(s.Chars(), s.Length()); }

void CheckShape(const StringMap& map, const Model& model, const char* step) {
  const size_t n = model.entries.size();
  const auto detail = [&] {
    return std::string(step) + ": " + std::to_string(map.EntryCount()) + " entries, " +
           std::to_string(map.BlockCount()) + " blocks; want " + std::to_string(n) + " and " +
           std::to_string((n + model.nodesPerBlock - 1) / model.nodesPerBlock);
  };
  ZT_FUZZ_CHECK(map.EntryCount() == n, detail());
  ZT_FUZZ_CHECK(map.HasBuckets() == (n > 0), detail());
  // Rounds up: 5 entries at 2 per block want (5 + 1) / 2 = 3 blocks. An empty map wants 0, so
  // RemoveAll has to give its blocks back.
  ZT_FUZZ_CHECK(static_cast<size_t>(map.BlockCount()) == (n + model.nodesPerBlock - 1) / model.nodesPerBlock,
                detail());
}

void CheckIteration(const StringMap& map, const Model& model) {
  const auto want = model.Order();
  std::vector<std::pair<std::string, std::string>> have;
  StringMap::Position at = map.EntryCount() != 0 ? StringMap::StartPosition : 0;
  ByteString key;
  ByteString value;
  // The size bound ends the walk one entry past the expected count, so a chain that loops shows as
  // a mismatch instead of a hang.
  while (at != 0 && have.size() <= want.size()) {
    map.GetNext(at, key, value);
    have.emplace_back(Str(key), Str(value));
  }
  const auto detail = [&] {
    std::string text = "iteration gave";
    for (const auto& e : have) text += " " + Escaped(e.first) + "=" + Escaped(e.second);
    text += "; want";
    for (const auto& e : want) text += " " + Escaped(e.first) + "=" + Escaped(e.second);
    return text;
  };
  ZT_FUZZ_CHECK(have == want, detail());

  // At the end: the outputs stay as they are and the position stays 0.
  key = "untouched";
  map.GetNext(at, key, value);
  ZT_FUZZ_CHECK(at == 0 && Str(key) == "untouched", "GetNext past the end changed something");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  // The code page is the system's: fixed for the whole life of a map.
  dbcs = zt_fuzz::UseDoubleByteCodePage(in.Flag());

  Model model;
  // Gives -4 to 19. The map gets the raw number while the model clamps it separately, which tests
  // the map's own clamping.
  const int32_t requested = static_cast<int32_t>(in.Below(24)) - 4;  // below 1 is taken as 1
  model.nodesPerBlock = requested < 1 ? 1 : requested;
  {
    // The inner scope destroys the map before the code page is switched back below.
    StringMap map(requested);
    // Never empty, so the draw from the pool always has an index to pick.
    std::vector<std::string> keys = {"",          "DT_NotDef", "DT_Plugins", "DT_Codecs",
                                     "DT_EncSDK", "DT_Common", "DT_Update"};

    while (!in.Empty()) {
      // Mostly keys seen before, so that finds, replacements and collisions
      // are common; a new one is remembered for later steps.
      std::string key;
      if (in.Below(3) == 0) {
        // The map receives text through c_str() and the model the whole string, so the two agree
        // only on text without zero bytes.
        key = in.Text(12);
        keys.push_back(key);
      } else {
        key = keys[in.Below(static_cast<uint32_t>(keys.size()))];
      }
      const char* step = "?";
      switch (in.Below(8)) {
        case 0:
        case 1: {
          step = "FindOrInsert and assign";
          const std::string value = in.Text(20);
          map.FindOrInsert(key.c_str()) = value.c_str();
          auto found = model.entries.find(key);
          if (found == model.entries.end()) {
            model.entries[key] = Entry{value, model.nextSequence++};
          } else {
            // The sequence stays as it was: replacing a value must not move the entry within its
            // bucket.
            found->second.value = value;
          }
          break;
        }
        case 2: {
          step = "FindOrInsert alone";
          // A new key must start with an empty value. The reference is used up before the next
          // call on the map.
          ByteString& value = map.FindOrInsert(key.c_str());
          auto found = model.entries.find(key);
          if (found == model.entries.end())
            found = model.entries.emplace(key, Entry{"", model.nextSequence++}).first;
          ZT_FUZZ_CHECK(Str(value) == found->second.value,
                        "FindOrInsert of " + Escaped(key) + " gave " + Escaped(Str(value)));
          const std::string more = in.Text(8);
          value += more.c_str();  // through the reference, as callers assign
          found->second.value += more;
          break;
        }
        case 3: {
          step = "Lookup";
          // A miss must return 0 and leave this text in place.
          ByteString value("sentinel");
          const int have = map.Lookup(key.c_str(), value);
          auto found = model.entries.find(key);
          const std::string want = found != model.entries.end() ? found->second.value : "sentinel";
          ZT_FUZZ_CHECK(have == (found != model.entries.end() ? 1 : 0) && Str(value) == want,
                        "Lookup of " + Escaped(key) + ": " + std::to_string(have) + " " +
                            Escaped(Str(value)) + ", want " + Escaped(want));
          break;
        }
        case 4:
          step = "iteration";
          CheckIteration(map, model);
          break;
        case 5:
          step = "RemoveAll";
          // Clears on only one draw in four, so that maps get time to fill several blocks.
          if (in.Below(4) == 0) {
            map.RemoveAll();
            model.entries.clear();
          }
          break;
        case 6: {
          step = "HashKey";
          const uint32_t want = ModelHash(key);
          // The key need not be present, so this also runs on a map that has no bucket array yet.
          ZT_FUZZ_CHECK(
              StringMap::HashKey(key.c_str()) == want && map.BucketIndex(key.c_str()) == want % kBuckets,
              "hash of " + Escaped(key) + ": " + std::to_string(StringMap::HashKey(key.c_str())) + ", want " +
                  std::to_string(want));
          break;
        }
        default: {
          step = "GetNext at the end";
          StringMap::Position at = 0;
          ByteString k("k");
          ByteString v("v");
          map.GetNext(at, k, v);
          ZT_FUZZ_CHECK(at == 0 && Str(k) == "k" && Str(v) == "v", "GetNext at 0 changed something");
          break;
        }
      }
      CheckShape(map, model, step);
    }
    // Covers scripts that never chose the iteration step.
    CheckIteration(map, model);
  }
  zt_fuzz::UseDoubleByteCodePage(false);
  return 0;
}
