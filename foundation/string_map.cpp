#include "foundation/string_map.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/memory.h"

StringMap::StringMap(int32_t nodesPerBlock)
    : bucketHeads(nullptr),
      bucketCount(17),
      entryCount(0),
      freeNodes(nullptr),
      nodeBlocks(nullptr),
      nodesPerBlock(nodesPerBlock < 1 ? 1 : nodesPerBlock) {}

StringMap::~StringMap() { RemoveAll(); }

uint32_t StringMap::HashKey(const char* key) {
  uint32_t h = 0;
  if (key == nullptr) return h;
  // Bytes 0x80-0xFF count as negative: the key's characters are plain char.
  for (const char* p = key; *p != '\0'; p = NextChar(p))
    h = h * 33 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h;
}

int StringMap::Lookup(const char* key, ByteString& value) const {
  if (entryCount == 0) return 0;
  uint32_t bucket = 0;
  const MapNode* node = FindNode(key != nullptr ? key : emptyChars, &bucket);
  if (node == nullptr) return 0;
  value = node->value;
  return 1;
}

ByteString& StringMap::FindOrInsert(const char* key) {
  if (key == nullptr) key = emptyChars;
  uint32_t bucket = 0;
  if (MapNode* found = FindNode(key, &bucket)) return found->value;
  if (bucketHeads == nullptr && !CreateBuckets()) return FailedInsertion();
  MapNode* node = NewNode();
  if (node == nullptr) return FailedInsertion();
  node->bucketIndex = bucket;
  node->key = key;
  if (static_cast<std::size_t>(node->key.Length()) != std::strlen(key)) {
    // The key could not be stored. The node goes back still fresh (its key
    // is empty-shared again), so the free list holds only unused nodes.
    node->nextNode = freeNodes;
    freeNodes = node;
    --entryCount;
    return FailedInsertion();
  }
  node->nextNode = bucketHeads[bucket];
  bucketHeads[bucket] = node;
  return node->value;
}

void StringMap::GetNext(Position& position, ByteString& key, ByteString& value) const {
  if (position == 0) return;
  const MapNode* node =
      position == StartPosition ? FirstNodeFrom(0) : reinterpret_cast<const MapNode*>(position);
  if (node == nullptr) {
    position = 0;
    return;
  }
  const MapNode* next = node->nextNode != nullptr ? node->nextNode : FirstNodeFrom(node->bucketIndex + 1);
  position = reinterpret_cast<Position>(next);
  key = node->key;
  value = node->value;
}

void StringMap::RemoveAll() {
  if (bucketHeads != nullptr) {
    for (uint32_t b = 0; b < bucketCount; ++b) {
      for (MapNode* node = bucketHeads[b]; node != nullptr; node = node->nextNode) {
        node->key.Clear();
        node->value.Clear();
      }
    }
    zt::Free(bucketHeads);
    bucketHeads = nullptr;
  }
  entryCount = 0;
  freeNodes = nullptr;
  // The nodes' destructors need not run: their strings own nothing now, and
  // free nodes never did.
  while (nodeBlocks != nullptr) {
    NodeBlock* link = nodeBlocks->link;
    zt::Free(nodeBlocks);
    nodeBlocks = link;
  }
  scratchValue.Clear();
}

int32_t StringMap::BlockCount() const {
  int32_t count = 0;
  for (const NodeBlock* block = nodeBlocks; block != nullptr; block = block->link) ++count;
  return count;
}

StringMap::MapNode* StringMap::FindNode(const char* key, uint32_t* bucket) const {
  *bucket = HashKey(key) % bucketCount;
  if (bucketHeads == nullptr) return nullptr;
  for (MapNode* node = bucketHeads[*bucket]; node != nullptr; node = node->nextNode) {
    // Byte for byte, case-sensitive, blind to double-byte characters.
    if (std::strcmp(node->key.Chars(), key) == 0) return node;
  }
  return nullptr;
}

StringMap::MapNode* StringMap::FirstNodeFrom(uint32_t bucket) const {
  if (bucketHeads == nullptr) return nullptr;
  for (; bucket < bucketCount; ++bucket) {
    if (bucketHeads[bucket] != nullptr) return bucketHeads[bucket];
  }
  return nullptr;
}

bool StringMap::CreateBuckets() {
  void* memory = zt::Allocate(bucketCount * sizeof(MapNode*));
  if (memory == nullptr) return false;
  bucketHeads = static_cast<MapNode**>(memory);
  for (uint32_t b = 0; b < bucketCount; ++b) bucketHeads[b] = nullptr;
  return true;
}

StringMap::MapNode* StringMap::NewNode() {
  if (freeNodes == nullptr) {
    std::size_t count = static_cast<std::size_t>(nodesPerBlock);
    if (count > (SIZE_MAX - sizeof(NodeBlock)) / sizeof(MapNode)) return nullptr;
    void* memory = zt::Allocate(sizeof(NodeBlock) + count * sizeof(MapNode));
    if (memory == nullptr) return nullptr;
    NodeBlock* block = new (memory) NodeBlock{nodeBlocks, nodesPerBlock, 0};
    nodeBlocks = block;
    // From the last node to the first: the first ends at the head of the
    // list and each links to the node after it. Each starts with its key a
    // copy of the empty string and an empty value, as a new entry needs.
    MapNode* nodes = block->Nodes();
    for (int32_t i = nodesPerBlock - 1; i >= 0; --i) freeNodes = new (&nodes[i]) MapNode(freeNodes);
  }
  MapNode* node = freeNodes;
  freeNodes = node->nextNode;
  ++entryCount;
  return node;
}

ByteString& StringMap::FailedInsertion() {
  scratchValue.Clear();
  return scratchValue;
}
