// The name index on its own: exact lookups of normalized names, later names taking over, growth,
// iteration order, and the word-wise normalization against the byte rule.
#include "manager/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace respack;

namespace {

// A location told apart by its offset.
EntryLocation At(uint32_t offset) {
  EntryLocation location;
  location.offset = offset;
  return location;
}

std::string Normalized(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = NormalizeNameByte(c);
  return key;
}

// Inserts `names` (kept alive by the caller) with offsets 0, 1, 2, ...
void InsertAll(CNameIndex& index, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    index.Insert(names[i].data(), uint32_t(names[i].size()), At(uint32_t(i)));
  }
}

TEST(NameIndexTest, FindsExactlyTheNormalizedNames) {
  const std::vector<std::string> names = {"Data/A.TXT", "sub\\Deep\\B.bin", "", "\xC4\xD6/x",
                                          "a-name-longer-than-sixteen-bytes/END"};
  CNameIndex index;
  EXPECT_EQ(nullptr, index.Find("anything"));  // an empty index answers too
  InsertAll(index, names);
  ASSERT_EQ(names.size(), index.Size());

  struct Case {
    std::string key;
    int offset;  // -1: not indexed
  };
  const std::vector<Case> cases = {
      {"data\\a.txt", 0},
      {"sub\\deep\\b.bin", 1},
      {"", 2},
      {"\xC4\xD6\\x", 3},
      {"a-name-longer-than-sixteen-bytes\\end", 4},
      // Keys are normalized already: the stored form of a name is not one.
      {"Data/A.TXT", -1},
      {"data/a.txt", -1},
      // Bytes of 128 and above are compared as they are.
      {"\xE4\xF6\\x", -1},
      // Prefixes and extensions are other names.
      {"data\\a.tx", -1},
      {"data\\a.txt2", -1},
      {"a-name-longer-than-sixteen-bytes\\en", -1},
      {"a-name-longer-than-sixteen-bytes\\enD", -1},
      {std::string("data\\a.txt\0", 11), -1},
  };
  for (const Case& c : cases) {
    const EntryLocation* found = index.Find(c.key);
    if (c.offset < 0) {
      EXPECT_EQ(nullptr, found) << c.key;
    } else {
      ASSERT_NE(nullptr, found) << c.key;
      EXPECT_EQ(uint32_t(c.offset), found->offset) << c.key;
    }
  }
}

TEST(NameIndexTest, ALaterNameTakesOverAndKeepsItsPlace) {
  const std::vector<std::string> names = {"A/B.txt", "other", "a\\b.TXT", "OTHER", "third"};
  CNameIndex index;
  InsertAll(index, names);
  EXPECT_EQ(3u, index.Size());
  EXPECT_EQ(2u, index.Find("a\\b.txt")->offset);
  EXPECT_EQ(3u, index.Find("other")->offset);
  // Iteration gives each name once, in the order it was first indexed, as the later record
  // stores it.
  std::vector<std::string> order;
  for (const CNameIndex::Entry& entry : index) order.emplace_back(entry.Name());
  EXPECT_EQ((std::vector<std::string>{"a\\b.TXT", "OTHER", "third"}), order);
}

// Enough names to grow the table many times, with and without reserving first, of every length up
// to 40 (every tail of a word), many differing only in their last byte.
TEST(NameIndexTest, ManyNamesGrowingOrReserved) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    std::string name = "Set" + std::to_string(i % 7) + "/Item" + std::to_string(i);
    name.resize(size_t(i % 41), char('A' + i % 26));
    name += char('a' + i % 26);
    names.push_back(name);
  }
  // Drop repeats, so that every name is indexed once.
  std::vector<std::string> unique;
  {
    CNameIndex seen;
    for (const std::string& name : names) {
      if (seen.Find(Normalized(name)) != nullptr) continue;
      seen.Insert(name.data(), uint32_t(name.size()), At(0));
      unique.push_back(name);
    }
  }
  ASSERT_GT(unique.size(), 10000u);
  for (const bool reserve : {false, true}) {
    SCOPED_TRACE(reserve ? "reserved" : "growing");
    CNameIndex index;
    if (reserve) index.Reserve(unique.size());
    InsertAll(index, unique);
    ASSERT_EQ(unique.size(), index.Size());
    size_t position = 0;
    for (const CNameIndex::Entry& entry : index) {
      ASSERT_EQ(unique[position], entry.Name());
      EXPECT_EQ(uint32_t(position), entry.Location().offset);
      ++position;
    }
    for (size_t i = 0; i < unique.size(); ++i) {
      const EntryLocation* found = index.Find(Normalized(unique[i]));
      ASSERT_NE(nullptr, found) << unique[i];
      EXPECT_EQ(uint32_t(i), found->offset) << unique[i];
    }
    index.Clear();
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(nullptr, index.Find(Normalized(unique[0])));
  }
}

// The index normalizes eight bytes at a time; for every pair of byte values, at positions in the
// first word, at its end, in the second word and in a short tail, names must match exactly when
// the byte rule makes them equal, and a name hash as its normalized form does.
TEST(NameIndexTest, WordWiseNormalizationFollowsTheByteRule) {
  const std::string base = "0123456789abc";
  for (const size_t position : {size_t(0), size_t(7), size_t(8), size_t(12)}) {
    SCOPED_TRACE(position);
    for (int b = 0; b < 256; ++b) {
      std::string first = base;
      first[position] = char(b);
      for (int c = 0; c < 256; ++c) {
        std::string second = base;
        second[position] = char(c);
        const bool same = NormalizeNameByte(char(b)) == NormalizeNameByte(char(c));
        ASSERT_EQ(same, CNameIndex::SameKey(first.data(), second.data(), base.size()))
            << b << " " << c;
        // A key is taken as it is: only the name is normalized.
        ASSERT_EQ(NormalizeNameByte(char(b)) == char(c),
                  CNameIndex::MatchesKey(first.data(), second.data(), base.size()))
            << b << " " << c;
      }
      ASSERT_EQ(CNameIndex::HashName(first.data(), first.size()),
                CNameIndex::HashName(Normalized(first).data(), first.size()))
          << b;
    }
  }
}

// The index keeps its own copy of every name: the bytes a name was inserted from may change or go
// away (a package's mapping) without changing what the index holds or finds. Long names, which get
// blocks of their own, are among them.
TEST(NameIndexTest, NamesAreCopiedIntoTheIndex) {
  std::vector<std::string> names = {"Data/One.img", std::string(300, 'L'), "", "two"};
  CNameIndex index;
  InsertAll(index, names);
  const std::vector<std::string> original = names;
  for (std::string& name : names) std::fill(name.begin(), name.end(), '#');
  names.clear();
  names.shrink_to_fit();
  size_t position = 0;
  for (const CNameIndex::Entry& entry : index) {
    EXPECT_EQ(original[position], entry.Name());
    const EntryLocation* found = index.Find(Normalized(original[position]));
    ASSERT_NE(nullptr, found) << position;
    EXPECT_EQ(uint32_t(position), found->offset);
    ++position;
  }
  EXPECT_EQ(nullptr, index.Find(std::string(12, '#')));
}

// A clone answers for the same names; names inserted into it, new or taking an old one over, leave
// the original as it was, and the original keeps working after the clone is gone.
TEST(NameIndexTest, AClonedIndexGrowsWithoutChangingTheOriginal) {
  CNameIndex original;
  InsertAll(original, {"a", "B/c", "d"});
  {
    CNameIndex clone = original.Clone();
    ASSERT_EQ(3u, clone.Size());
    clone.Reserve(2, 6);
    clone.Insert("A", 1, At(100));    // takes "a" over, with other bytes
    clone.Insert("e/f", 3, At(101));  // new
    clone.Insert("g", 1, At(102));    // new
    EXPECT_EQ(100u, clone.Find("a")->offset);
    EXPECT_EQ(101u, clone.Find("e\\f")->offset);
    EXPECT_EQ(1u, clone.Find("b\\c")->offset);
    EXPECT_EQ("A", clone.begin()->Name());
    EXPECT_EQ(5u, clone.Size());

    EXPECT_EQ(3u, original.Size());
    EXPECT_EQ(0u, original.Find("a")->offset);
    EXPECT_EQ("a", original.begin()->Name());
    EXPECT_EQ(nullptr, original.Find("e\\f"));
  }
  EXPECT_EQ(2u, original.Find("d")->offset);
  EXPECT_EQ("B/c", (original.begin() + 1)->Name());
}

}  // namespace
