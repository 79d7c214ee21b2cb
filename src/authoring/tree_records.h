// The manager's tree list as the authoring tools change it. The tree's records are the first
// `count` records of the list; the tools keep the list exactly that long.
#ifndef RESPACK_AUTHORING_TREE_RECORDS_H_
#define RESPACK_AUTHORING_TREE_RECORDS_H_

#include <cstdint>

#include "manager/package_manager.h"

namespace respack {

namespace authoring {

// Number of records in the tree: the count, kept within the list.
int32_t TreeSize(const TreeList& tree);

// Empties the list and makes `rootName` its one record, with parent index -1.
void RestartTree(TreeList& tree, const char* rootName);

// Makes a record named `name` with parent `parentIndex` the tree's last one and returns its
// position; -1, changing nothing, when the name does not fit a record.
int32_t AppendTreeRecord(TreeList& tree, const char* name, int32_t parentIndex);

// The record of the folder that holds `entryName`: among the records whose name, followed by '\'
// or '/', begins `entryName`, the longest (the innermost folder; the first of equal ones). 0 when
// there is none.
int32_t FindParentRecord(const TreeList& tree, const char* entryName);

// Position of the first record named exactly `name`, searching from the tree base index; -1 when
// there is none.
int32_t FindTreeRecord(const TreeList& tree, const char* name);

// Removes the record at `position`: later records move up one place, and every parent index
// above `position` is lowered by one.
void RemoveTreeRecord(TreeList& tree, int32_t position);

}  // namespace authoring

}  // namespace respack

#endif  // RESPACK_AUTHORING_TREE_RECORDS_H_
