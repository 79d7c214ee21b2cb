// The resource manager's name index: normalized entry name to the location of the entry's bytes.
#ifndef RESPACK_MANAGER_NAME_INDEX_H_
#define RESPACK_MANAGER_NAME_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "manager/name_arena.h"
#include "package/entry_location.h"
#include "package/entry_name.h"

namespace respack {

// A hash table from normalized names to entry locations, built for mounting many names quickly
// and holding them in little memory.
//
// The index copies each name it holds into its own name arena, so that a lookup reads only memory
// the index owns and never the file a name came from.
//
// Storage: one vector of entries in the order their names were first indexed, an open-addressing
// table (linear probing) of 32-bit slots holding entry numbers plus one (0: free), at most three
// quarters full, and the arena of names. Nothing is ever removed, so there are no tombstones.
//
// Not safe for concurrent changes; a const index may be read from several threads while nobody
// changes it. Clone makes a new index beside this one (for a mount to fill while this one still
// answers lookups) that shares the name arena: the arena only grows and never moves a stored name,
// so the original keeps working; but only one of the two may be changed, by one thread at a time.
class CNameIndex {
 public:
  // One indexed name and its location.
  class Entry {
   public:
    // The name's bytes as they were inserted (letter case and separators unchanged), held in the
    // index's arena; its normalized form is the key.
    std::string_view Name() const { return std::string_view(name_, nameLength_); }
    const EntryLocation& Location() const { return location_; }

   private:
    friend class CNameIndex;
    EntryLocation location_;
    const char* name_ = nullptr;
    uint32_t nameLength_ = 0;
    uint32_t hash_ = 0;  // of the normalized name
  };
  using const_iterator = std::vector<Entry>::const_iterator;

  CNameIndex() = default;
  CNameIndex(const CNameIndex&) = delete;
  CNameIndex& operator=(const CNameIndex&) = delete;
  CNameIndex(CNameIndex&&) noexcept = default;
  CNameIndex& operator=(CNameIndex&&) noexcept = default;

  // A new index holding the same names and locations, sharing this one's name arena (see above).
  // May throw std::bad_alloc.
  CNameIndex Clone() const;

  // Makes room for `count` more names whose bytes add up to at most `nameBytes`, so that the next
  // `count` calls of Insert (with names of that many bytes in all) allocate nothing and cannot
  // throw. May throw std::bad_alloc; the index holds the same names then.
  void Reserve(size_t count, size_t nameBytes = 0);

  // Indexes `name` (`length` bytes, not normalized; copied into the index) at `location`. A name
  // whose normalized form is already indexed takes it over: the entry keeps its place in the order
  // and now holds this name and location. Allocates only beyond the room Reserve made, and may
  // then throw std::bad_alloc, leaving the index unchanged.
  void Insert(const char* name, uint32_t length, const EntryLocation& location);

  // Exchanges the contents of two indexes; allocates nothing and cannot throw.
  void Swap(CNameIndex& other) noexcept {
    entries_.swap(other.entries_);
    slots_.swap(other.slots_);
    names_.swap(other.names_);
  }

  // The location indexed under `key`, which must already be normalized; null when it is not
  // indexed. Bytes are compared exactly. Allocates nothing.
  const EntryLocation* Find(std::string_view key) const;

  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  // Forgets every name and gives the storage back.
  void Clear();

  // The entries in the order their names were first indexed.
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // The hash of a name's normalized form, as the index uses it; the same for a name and for its
  // normalized form.
  static uint32_t HashName(const char* name, size_t length);
  // True when two names of `length` bytes each (normalized or not) have the same normalized form.
  static bool SameKey(const char* a, const char* b, size_t length);
  // True when the normalized form of `name` is `key`, byte for byte (both `length` bytes).
  static bool MatchesKey(const char* name, const char* key, size_t length);

 private:
  // Slots for `count` names at most three quarters full: a power of two, at least 16.
  static size_t SlotsFor(size_t count);
  // Replaces the table by one of `slotCount` slots holding every entry.
  void Rehash(size_t slotCount);
  // The slot holding the entry whose name `matches` (SameKey or MatchesKey) `name`, or the free
  // slot where it would go. Needs at least one free slot.
  template <bool (*matches)(const char*, const char*, size_t)>
  size_t Probe(const char* name, size_t length, uint32_t hash) const;

  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;
  // Shared with the indexes cloned from this one; made by the first Reserve or Insert.
  std::shared_ptr<CNameArena> names_;
};

}  // namespace respack

#endif  // RESPACK_MANAGER_NAME_INDEX_H_
