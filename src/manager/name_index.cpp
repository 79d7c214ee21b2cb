#include "manager/name_index.h"

#include <algorithm>
#include <cstring>

namespace respack {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Up to 8 name bytes as one word; missing bytes are 0. The byte order within the word does not
// matter: every operation below works on each byte alone.
inline uint64_t LoadWord(const char* bytes, size_t count) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, count);
  return word;
}

// NormalizeNameByte applied to the 8 bytes of a word at once. No step carries from one byte into
// the next: a byte's low seven bits plus at most 0x3F stay below 0x100.
inline uint64_t NormalizeWord(uint64_t word) {
  const uint64_t low = word & kLowSeven;
  // High bit of each byte below 128 that lies in 'A'..'Z'.
  const uint64_t atLeastA = low + kOnes * (0x80 - 'A');
  const uint64_t aboveZ = low + kOnes * (0x80 - 'Z' - 1);
  const uint64_t upper = atLeastA & ~aboveZ & ~word & kHighBits;
  // High bit of each byte equal to '/'.
  const uint64_t diff = word ^ (kOnes * '/');
  const uint64_t slash = ~(((diff & kLowSeven) + kLowSeven) | diff | kLowSeven);
  return word ^ (upper >> 2) ^ ((slash >> 7) * uint64_t('/' ^ '\\'));
}

inline uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 31);
}

}  // namespace

uint32_t CNameIndex::HashName(const char* name, size_t length) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ uint64_t(length);
  for (; length >= 8; name += 8, length -= 8) hash = Mix(hash, NormalizeWord(LoadWord(name, 8)));
  if (length != 0) hash = Mix(hash, NormalizeWord(LoadWord(name, length)));
  hash = (hash ^ (hash >> 29)) * 0x94D049BB133111EBull;
  return uint32_t(hash ^ (hash >> 32));
}

bool CNameIndex::SameKey(const char* a, const char* b, size_t length) {
  for (; length >= 8; a += 8, b += 8, length -= 8) {
    if (NormalizeWord(LoadWord(a, 8)) != NormalizeWord(LoadWord(b, 8))) return false;
  }
  return length == 0 || NormalizeWord(LoadWord(a, length)) == NormalizeWord(LoadWord(b, length));
}

bool CNameIndex::MatchesKey(const char* name, const char* key, size_t length) {
  for (; length >= 8; name += 8, key += 8, length -= 8) {
    if (NormalizeWord(LoadWord(name, 8)) != LoadWord(key, 8)) return false;
  }
  return length == 0 || NormalizeWord(LoadWord(name, length)) == LoadWord(key, length);
}

size_t CNameIndex::SlotsFor(size_t count) {
  size_t slots = 16;
  // Three quarters of the slots hold at least `count` names. Computed in 64 bits so that a count
  // near the limit of a 32-bit size_t cannot wrap.
  while (uint64_t(slots) * 3 / 4 < uint64_t(count)) slots *= 2;
  return slots;
}

CNameIndex CNameIndex::Clone() const {
  CNameIndex copy;
  copy.entries_ = entries_;  // exactly as many as held; the mount's Reserve grows it once
  copy.slots_ = slots_;
  copy.names_ = names_;
  return copy;
}

void CNameIndex::Reserve(size_t count, size_t nameBytes) {
  // Room for the names first: more room in the arena changes nothing that the index shows, so it
  // may stay if a later step throws.
  if (names_ == nullptr) names_ = std::make_shared<CNameArena>();
  names_->Reserve(nameBytes);
  const size_t needed = entries_.size() + count;
  const size_t slots = SlotsFor(needed);
  // Both blocks are allocated before either changes, so a failure leaves the index as it was.
  std::vector<Entry> entries;
  if (needed > entries_.capacity()) {
    // At least half again as much as held, so that many mounts, each reserving its own count, copy
    // the entries a bounded number of times.
    entries.reserve(std::max(needed, entries_.capacity() + entries_.capacity() / 2));
    entries.assign(entries_.begin(), entries_.end());
  }
  if (slots > slots_.size()) Rehash(slots);
  if (needed > entries_.capacity()) entries_.swap(entries);
}

void CNameIndex::Rehash(size_t slotCount) {
  std::vector<uint32_t> slots(slotCount, 0);
  const size_t mask = slotCount - 1;
  for (size_t number = 0; number < entries_.size(); ++number) {
    size_t slot = entries_[number].hash_ & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = uint32_t(number + 1);
  }
  slots_.swap(slots);
}

template <bool (*matches)(const char*, const char*, size_t)>
size_t CNameIndex::Probe(const char* name, size_t length, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Entry& entry = entries_[held - 1];
    if (entry.hash_ == hash && entry.nameLength_ == length && matches(entry.name_, name, length)) {
      return slot;
    }
  }
}

void CNameIndex::Insert(const char* name, uint32_t length, const EntryLocation& location) {
  const uint32_t hash = HashName(name, length);
  if (!slots_.empty()) {
    const uint32_t held = slots_[Probe<SameKey>(name, length, hash)];
    if (held != 0) {
      Entry& entry = entries_[held - 1];
      // The same bytes again (a package mounted twice) keep the copy already stored.
      if (length != 0 && std::memcmp(entry.name_, name, length) != 0) {
        entry.name_ = names_->Store(name, length);
      }
      entry.location_ = location;
      return;
    }
  }
  // A new name beyond the reserved room: Reserve grows both blocks geometrically, and leaves the
  // index unchanged if it throws.
  if (entries_.size() == entries_.capacity() ||
      uint64_t(entries_.size() + 1) > uint64_t(slots_.size()) * 3 / 4) {
    Reserve(1);
  }
  if (names_ == nullptr) names_ = std::make_shared<CNameArena>();
  Entry entry;
  entry.location_ = location;
  entry.name_ = names_->Store(name, length);
  entry.nameLength_ = length;
  entry.hash_ = hash;
  const size_t slot = Probe<SameKey>(name, length, hash);
  entries_.push_back(entry);
  slots_[slot] = uint32_t(entries_.size());
}

const EntryLocation* CNameIndex::Find(std::string_view key) const {
  if (slots_.empty()) return nullptr;
  // A key that is not normalized hashes as its normalized form does but matches no name.
  const uint32_t held =
      slots_[Probe<MatchesKey>(key.data(), key.size(), HashName(key.data(), key.size()))];
  return held == 0 ? nullptr : &entries_[held - 1].location_;
}

void CNameIndex::Clear() {
  std::vector<Entry>().swap(entries_);
  std::vector<uint32_t>().swap(slots_);
  names_.reset();
}

}  // namespace respack
