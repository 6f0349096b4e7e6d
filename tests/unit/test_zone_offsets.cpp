// Zone offsets of end date-times: the built-in table of current rules that
// Windows falls back on, at its changes by hand and against the system's
// zone files hour by hour over every year it claims; the zone files' own
// reading of repeated and skipped hours.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "history/zone_offsets.h"

namespace qor::zones {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Seconds since 1970 of a date and time, as if it were UTC.
int64_t Seconds(int Year, unsigned Month, unsigned Day, int Hour, int Minute = 0) {
  const sys_days Date = year_month_day(year(Year), month(Month), day(Day));
  return Date.time_since_epoch().count() * int64_t{86400} + Hour * 3600 + Minute * 60;
}

constexpr int32_t Hours(int32_t H, int32_t Minutes = 0) { return H * 3600 + Minutes * 60; }

TEST(ZoneOffsetsTable, NamesAreUniqueAndFound) {
  std::set<std::string_view> Names;
  for (const TBuiltInZone& Zone : BuiltInZones()) {
    EXPECT_TRUE(Names.insert(Zone.Name).second) << Zone.Name;
    EXPECT_EQ(FindBuiltInZone(Zone.Name), &Zone);
  }
  for (const char* Known : {"US/Eastern", "America/New_York", "EST5EDT", "US/Central", "CST6CDT",
                            "US/Pacific", "Europe/London", "GB", "MET", "CET", "Japan", "Hongkong",
                            "Asia/Calcutta", "Australia/NSW", "Pacific/Auckland", "Europe/Moscow"})
    EXPECT_NE(FindBuiltInZone(Known), nullptr) << Known;
  for (const char* Unknown : {"Mars/Olympus", "us/eastern", "", "America/New_York "})
    EXPECT_EQ(FindBuiltInZone(Unknown), nullptr) << Unknown;
}

// Wall-clock times at and around the changes of 2026, the UTC instant the
// table gives them: in a repeated hour the earlier, in a skipped hour the
// time read with the offset before the change.
TEST(ZoneOffsetsTable, ChangesOf2026) {
  struct TCase {
    const char* Zone;
    int64_t Local;
    int64_t Utc;
  };
  const TCase Cases[] = {
      {"America/New_York", Seconds(2026, 7, 15, 12), Seconds(2026, 7, 15, 16)},
      {"America/New_York", Seconds(2026, 1, 15, 12), Seconds(2026, 1, 15, 17)},
      {"America/New_York", Seconds(2026, 3, 8, 1, 59), Seconds(2026, 3, 8, 6, 59)},
      {"America/New_York", Seconds(2026, 3, 8, 2, 30), Seconds(2026, 3, 8, 7, 30)},  // skipped
      {"America/New_York", Seconds(2026, 3, 8, 3), Seconds(2026, 3, 8, 7)},
      {"America/New_York", Seconds(2026, 11, 1, 0, 59), Seconds(2026, 11, 1, 4, 59)},
      {"America/New_York", Seconds(2026, 11, 1, 1, 30), Seconds(2026, 11, 1, 5, 30)},  // twice
      {"America/New_York", Seconds(2026, 11, 1, 2), Seconds(2026, 11, 1, 7)},
      {"US/Central", Seconds(2026, 7, 15, 12), Seconds(2026, 7, 15, 17)},
      {"US/Pacific", Seconds(2026, 12, 15, 12), Seconds(2026, 12, 15, 20)},
      {"Europe/London", Seconds(2026, 3, 29, 0, 59), Seconds(2026, 3, 29, 0, 59)},
      {"Europe/London", Seconds(2026, 3, 29, 1, 30), Seconds(2026, 3, 29, 1, 30)},  // skipped
      {"Europe/London", Seconds(2026, 3, 29, 2), Seconds(2026, 3, 29, 1)},
      {"Europe/London", Seconds(2026, 10, 25, 1, 30), Seconds(2026, 10, 25, 0, 30)},  // twice
      {"Europe/Berlin", Seconds(2026, 3, 29, 2, 30), Seconds(2026, 3, 29, 1, 30)},    // skipped
      {"Europe/Berlin", Seconds(2026, 12, 15, 17), Seconds(2026, 12, 15, 16)},
      {"Australia/Sydney", Seconds(2026, 4, 5, 2, 30), Seconds(2026, 4, 4, 15, 30)},  // twice
      {"Australia/Sydney", Seconds(2026, 4, 5, 3), Seconds(2026, 4, 4, 17)},
      {"Australia/Sydney", Seconds(2026, 10, 4, 2, 30), Seconds(2026, 10, 3, 16, 30)},  // skipped
      {"Australia/Sydney", Seconds(2026, 7, 1, 10), Seconds(2026, 7, 1, 0)},
      {"Pacific/Auckland", Seconds(2026, 9, 27, 2, 30), Seconds(2026, 9, 26, 14, 30)},  // skipped
      {"Pacific/Auckland", Seconds(2026, 4, 5, 2, 30), Seconds(2026, 4, 4, 13, 30)},    // twice
      {"Pacific/Auckland", Seconds(2026, 1, 1, 13), Seconds(2026, 1, 1, 0)},
      {"Asia/Kolkata", Seconds(2026, 7, 1, 9, 15), Seconds(2026, 7, 1, 3, 45)},
      {"Asia/Tokyo", Seconds(2026, 1, 1, 0), Seconds(2025, 12, 31, 15)},
      {"Europe/Moscow", Seconds(2026, 7, 1, 3), Seconds(2026, 7, 1, 0)},
  };
  for (const TCase& Case : Cases) {
    const TBuiltInZone* Zone = FindBuiltInZone(Case.Zone);
    ASSERT_NE(Zone, nullptr) << Case.Zone;
    EXPECT_EQ(LocalToUtc(*Zone, Case.Local), Case.Utc) << Case.Zone << " " << Case.Local;
  }
  // Offsets at the instants of the changes, and a second before.
  const TBuiltInZone& NewYork = *FindBuiltInZone("America/New_York");
  EXPECT_EQ(OffsetAt(NewYork, Seconds(2026, 3, 8, 7) - 1), Hours(-5));
  EXPECT_EQ(OffsetAt(NewYork, Seconds(2026, 3, 8, 7)), Hours(-4));
  EXPECT_EQ(OffsetAt(NewYork, Seconds(2026, 11, 1, 6) - 1), Hours(-4));
  EXPECT_EQ(OffsetAt(NewYork, Seconds(2026, 11, 1, 6)), Hours(-5));
  const TBuiltInZone& Sydney = *FindBuiltInZone("Australia/Sydney");
  EXPECT_EQ(OffsetAt(Sydney, Seconds(2026, 4, 4, 16) - 1), Hours(11));
  EXPECT_EQ(OffsetAt(Sydney, Seconds(2026, 4, 4, 16)), Hours(10));
  EXPECT_EQ(OffsetAt(Sydney, Seconds(2026, 10, 3, 16) - 1), Hours(10));
  EXPECT_EQ(OffsetAt(Sydney, Seconds(2026, 10, 3, 16)), Hours(11));
}

// Every zone of the table against the system's zone file of that name, from
// the first year the table claims to 2037 (the files list their changes up
// to then): the offset at each change of the file and the second before it,
// and the instant of every half hour of wall-clock time around it; between
// changes, every 25 hours (a different hour of the day each day).
TEST(ZoneOffsetsTable, AgreesWithTheZoneFiles) {
  if (!fs::exists("/usr/share/zoneinfo")) GTEST_SKIP() << "no zone files on this machine";
  const int64_t End = Seconds(2038, 1, 1, 0);
  int Compared = 0;
  for (const TBuiltInZone& Zone : BuiltInZones()) {
    TZoneFile File;
    if (!ReadZoneFile(Zone.Name, File)) {
      std::printf("no zone file of %s\n", std::string(Zone.Name).c_str());
      continue;
    }
    ++Compared;
    const int64_t Start = Seconds(Zone.RightSinceYear, 1, 1, 0);
    int Mismatches = 0;
    auto Check = [&](int64_t Utc) {
      if (OffsetAt(Zone, Utc) != File.OffsetAt(Utc) && ++Mismatches <= 3)
        ADD_FAILURE() << Zone.Name << " at " << Utc << ": " << OffsetAt(Zone, Utc)
                      << " s, the file " << File.OffsetAt(Utc) << " s";
    };
    auto CheckLocal = [&](int64_t Local) {
      if (LocalToUtc(Zone, Local) != LocalToUtc(File, Local) && ++Mismatches <= 3)
        ADD_FAILURE() << Zone.Name << " local " << Local << ": " << LocalToUtc(Zone, Local)
                      << ", the file " << LocalToUtc(File, Local);
    };
    for (int64_t T = Start; T < End; T += 25 * 3600) {
      Check(T);
      CheckLocal(T);
    }
    int Changes = 0;
    for (const int64_t Change : File.Transitions) {
      if (Change <= Start || Change >= End) continue;
      ++Changes;
      Check(Change - 1);
      Check(Change);
      const int64_t Local = Change + File.OffsetAt(Change - 1);
      for (int64_t L = Local - Hours(3); L <= Local + Hours(3); L += Hours(0, 30)) CheckLocal(L);
    }
    // The files list the changes of daylight saving time up to 2037.
    if (Zone.DaylightOffset != Zone.StandardOffset) {
      EXPECT_GE(Changes, 2 * (2037 - Zone.RightSinceYear)) << Zone.Name;
    }
  }
  if (Compared == 0) GTEST_SKIP() << "none of the table's zones has a zone file here";
}

// The names a request carries: UTC in any spelling, the system's zones, and
// nothing that is no zone.
TEST(ZoneOffsets, ByName) {
  int64_t Utc = 0;
  for (const char* Name : {"UTC", "GMT", "Z", "Etc/UTC", "Etc/GMT"}) {
    ASSERT_TRUE(LocalToUtc(Name, 1000, Utc)) << Name;
    EXPECT_EQ(Utc, 1000) << Name;
  }
  for (const char* Name : {"", "Mars/Olympus", "../../etc/passwd", "/etc/passwd", "US/Eastern/"})
    EXPECT_FALSE(LocalToUtc(Name, 1000, Utc)) << Name;
#ifndef _WIN32
  if (!fs::exists("/usr/share/zoneinfo/America/New_York"))
    GTEST_SKIP() << "no zone files on this machine";
#endif
  ASSERT_TRUE(LocalToUtc("America/New_York", Seconds(2026, 11, 1, 1, 30), Utc));
  EXPECT_EQ(Utc, Seconds(2026, 11, 1, 5, 30));  // the earlier of the repeated hour
  ASSERT_TRUE(LocalToUtc("America/New_York", Seconds(2026, 3, 8, 2, 30), Utc));
  EXPECT_EQ(Utc, Seconds(2026, 3, 8, 7, 30));  // the skipped hour, read as standard time
  ASSERT_TRUE(LocalToUtc("Asia/Kolkata", Seconds(2026, 7, 1, 9, 15), Utc));
  EXPECT_EQ(Utc, Seconds(2026, 7, 1, 3, 45));
}

}  // namespace
}  // namespace qor::zones
