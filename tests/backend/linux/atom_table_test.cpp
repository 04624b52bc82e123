/*
 * Checks how the table counts, reuses and runs out of ids; each test builds its own table, so
 * exact ids can be expected.
 */
#include "kit/linux/atom_table.h"

#include <gtest/gtest.h>

#include <string>

using kit::linuxos::AtomTable;

TEST(AtomTable, NamesMapToCountedIdsFromC000) {
  AtomTable t;
  const auto a = t.add("0");
  const auto b = t.add("1");
  EXPECT_EQ(a, 0xC000);
  EXPECT_EQ(b, 0xC001);
  // The second add raises the count to 2, so it takes two removes to free the id.
  EXPECT_EQ(t.add("0"), a);
  EXPECT_EQ(t.references(a), 2);
  t.remove(a);
  EXPECT_EQ(t.references(a), 1);
  t.remove(a);
  EXPECT_EQ(t.references(a), 0);
  EXPECT_EQ(t.add("other"), a) << "a freed id is reused";
}

TEST(AtomTable, NamesIgnoreAsciiCase) {
  AtomTable t;
  EXPECT_EQ(t.add("Pelorin"), t.add("PELORIN"));
  EXPECT_NE(t.add("Pelorin"), t.add("Pelorin2"));
}

TEST(AtomTable, EmptyNameAndFullTableGiveZero) {
  AtomTable t;
  EXPECT_EQ(t.add(""), 0);
  for (std::uint32_t i = AtomTable::kFirst; i <= 0xFFFF; ++i) ASSERT_NE(t.add(std::to_string(i)), 0);
  EXPECT_EQ(t.add("one too many"), 0);
  // Each name was added once, so one remove frees this id, the only one left to hand out.
  t.remove(0xC123);
  EXPECT_EQ(t.add("one too many"), 0xC123);
  t.remove(0x1234); // unknown ids are ignored
}
