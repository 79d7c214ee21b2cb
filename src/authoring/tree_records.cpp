/*
 * Keeps a TreeList's records and its count in step: every function reads the tree's size through
 * TreeSize, which clamps the count to the list, and every change resizes the list to match the new
 * count. Records name folders, and each record's parentIndex holds another record's position.
 */
#include "authoring/tree_records.h"

#include <cstring>

namespace respack {

namespace authoring {

int32_t TreeSize(const TreeList& tree) {
  if (tree.count <= 0) return 0;
  // A count past the list is clamped, e.g. count 5 with 3 records gives 3.
  if (size_t(tree.count) > tree.records.size()) return int32_t(tree.records.size());
  return tree.count;
}

void RestartTree(TreeList& tree, const char* rootName) {
  tree.records.clear();
  tree.count = 0;
  tree.baseIndex = 0;
  AppendTreeRecord(tree, rootName, -1);
}

int32_t AppendTreeRecord(TreeList& tree, const char* name, int32_t parentIndex) {
  const size_t length = std::strlen(name);
  // The name must leave room for its terminating zero, which the zeroed record supplies after
  // memcpy.
  if (length >= sizeof(TreeRecord::name)) return -1;
  TreeRecord record = {};
  std::memcpy(record.name, name, length);
  record.parentIndex = parentIndex;
  const int32_t position = TreeSize(tree);
  // Records beyond the count are dropped first, so the new record lands exactly at `position`.
  tree.records.resize(size_t(position));
  tree.records.push_back(record);
  tree.count = position + 1;
  return position;
}

int32_t FindParentRecord(const TreeList& tree, const char* entryName) {
  const size_t entryLength = std::strlen(entryName);
  int32_t parent = 0;
  size_t parentLength = 0;
  for (int32_t i = 0; i < TreeSize(tree); ++i) {
    const char* folder = tree.records[size_t(i)].name;
    const void* end = std::memchr(folder, '\0', sizeof(TreeRecord::name));
    if (end == nullptr) continue;
    const size_t length = size_t(static_cast<const char*>(end) - folder);
    // Using <= keeps the first of equal lengths; with records "a" and "a\b", entry "a\b\c" picks
    // "a\b".
    if (length == 0 || length >= entryLength || length <= parentLength) continue;
    if (std::memcmp(entryName, folder, length) != 0) continue;
    if (entryName[length] != '\\' && entryName[length] != '/') continue;
    parent = i;
    parentLength = length;
  }
  return parent;
}

int32_t FindTreeRecord(const TreeList& tree, const char* name) {
  const size_t length = std::strlen(name);
  if (length >= sizeof(TreeRecord::name)) return -1;
  for (int32_t i = tree.baseIndex < 0 ? 0 : tree.baseIndex; i < TreeSize(tree); ++i) {
    // Comparing length + 1 bytes makes the terminating zero match too, so "ab" does not match a
    // record "abc".
    if (std::memcmp(tree.records[size_t(i)].name, name, length + 1) == 0) return i;
  }
  return -1;
}

void RemoveTreeRecord(TreeList& tree, int32_t position) {
  const int32_t size = TreeSize(tree);
  if (position < 0 || position >= size) return;
  for (int32_t i = position + 1; i < size; ++i) {
    TreeRecord& record = tree.records[size_t(i)];
    // A parent index equal to `position` is left as it is.
    if (record.parentIndex > position) --record.parentIndex;
    tree.records[size_t(i - 1)] = record;
  }
  tree.records.resize(size_t(size - 1));
  tree.count = size - 1;
}

}  // namespace authoring

}  // namespace respack
