// StringMap: ByteString keys to ByteString values, a chained hash table.
//
// 17 buckets, fixed: the one map of the module holds a handful of path
// categories, so it never rehashes. The hash multiplies by 33 and adds each
// character's first byte read as a signed value; with a double-byte
// character set it steps by characters, so only lead bytes of double-byte
// characters enter it. Nodes come from blocks of `nodesPerBlock`, one
// allocation each, and are given back all together by RemoveAll; there is no
// removal of single entries.
//
// Iteration runs from bucket 0 to bucket 16 and, within a bucket, from the
// most recent insertion to the earliest: the order depends only on the keys
// and on the order of their first insertion.
//
// Out of memory: when the bucket array, a node block or a new key's storage
// cannot be allocated, FindOrInsert inserts nothing and returns the map's
// scratch value, emptied first, so that the caller's assignment lands where
// no lookup sees it. The map stays consistent and usable; a later insertion
// tries again. (A value whose own storage cannot be allocated ends up empty,
// by the ByteString rule.)
#pragma once

#include <cstdint>

#include "foundation/byte_string.h"

class StringMap {
 public:
  // Opaque iteration position: StartPosition stands before the first entry,
  // 0 after the last, anything else for the entry that GetNext gives next.
  using Position = std::uintptr_t;
  static constexpr Position StartPosition = ~static_cast<Position>(0);

  // A count below 1 is taken as 1.
  explicit StringMap(int32_t nodesPerBlock);
  ~StringMap();
  StringMap(const StringMap&) = delete;
  StringMap& operator=(const StringMap&) = delete;

  // 1 and a copy of the value in `value` when the key is present; else 0
  // and `value` untouched. Never inserts. A null key is the empty key.
  int Lookup(const char* key, ByteString& value) const;
  // The entry's value, inserted empty when the key is absent.
  ByteString& FindOrInsert(const char* key);
  // Copies out the entry at `position` and moves it on. Start with
  // StartPosition when EntryCount() is not 0, else with 0; call while the
  // position is not 0, and do not change the map meanwhile. At 0, or at
  // StartPosition on an empty map, the outputs are untouched and the
  // position becomes 0.
  void GetNext(Position& position, ByteString& key, ByteString& value) const;
  // Drops every entry and frees all storage; the map can be filled again.
  void RemoveAll();

  uint32_t EntryCount() const { return entryCount; }
  // Read-only views for tests.
  bool HasBuckets() const { return bucketHeads != nullptr; }
  int32_t BlockCount() const;
  static uint32_t HashKey(const char* key);
  uint32_t BucketIndex(const char* key) const { return HashKey(key) % bucketCount; }

 private:
  struct MapNode {
    explicit MapNode(MapNode* next) : nextNode(next), bucketIndex(0), key(emptyByteString), value() {}
    MapNode* nextNode;  // in its bucket; for a free node, the next free one
    uint32_t bucketIndex;
    ByteString key;
    ByteString value;
  };

  // One allocation: this header, then the nodes. Only `link` is read again.
  struct NodeBlock {
    NodeBlock* link;  // the block allocated before this one
    int32_t nodeCount;
    uint32_t reserved;
    MapNode* Nodes() { return reinterpret_cast<MapNode*>(this + 1); }
  };
  static_assert(sizeof(NodeBlock) % alignof(MapNode) == 0, "nodes follow the header directly");

  MapNode* FindNode(const char* key, uint32_t* bucket) const;
  // Head of the first non-empty bucket from `bucket` on, or null.
  MapNode* FirstNodeFrom(uint32_t bucket) const;
  bool CreateBuckets();
  MapNode* NewNode();
  ByteString& FailedInsertion();

  MapNode** bucketHeads;
  uint32_t bucketCount;
  uint32_t entryCount;
  MapNode* freeNodes;
  NodeBlock* nodeBlocks;
  int32_t nodesPerBlock;
  // Where the value of an insertion that could not allocate goes.
  ByteString scratchValue;
};
