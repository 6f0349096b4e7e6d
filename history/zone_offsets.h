#pragma once

// UTC offsets of the named time zones that end date-times of historical-data
// requests carry ("20261215 16:00:00 US/Eastern"). Private to the library.
//
// Where a zone's offsets come from:
// - POSIX systems: the system's compiled zone files (/usr/share/zoneinfo);
// - Windows: the C++20 zone database where the C++ library has one,
//   otherwise (MinGW's g++ 12) the built-in table of current rules below.
// The table is compiled everywhere, so that it is checked against the zone
// files wherever they are.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace qor::zones {

// The UTC instant (seconds since 1970) of the wall-clock time Local (the
// same count read as if the zone were UTC) in Zone. In the hour a change
// repeats, the earlier instant; in the hour a change skips, the time is read
// with the offset in force before the change. UTC, GMT, Z, Etc/UTC and
// Etc/GMT are UTC everywhere. False for a zone this system does not know.
bool LocalToUtc(std::string_view Zone, int64_t Local, int64_t& Utc);

// ---- the built-in table

// The day and time of a change: the Sunday-th Sunday (-1: the last) of Month
// at At seconds after midnight, by the clock named.
struct TChangeRule {
  enum TClock : uint8_t {
    ckUtc,       // UTC ("01:00 UTC": the European Union)
    ckStandard,  // the zone's standard time ("02:00 standard": Sydney, Auckland)
    ckWall,      // the time in force before the change ("02:00": the United States)
  };
  uint8_t Month = 0;  // 1 to 12
  int8_t Sunday = 0;
  int32_t At = 0;
  TClock Clock = ckWall;
};

struct TBuiltInZone {
  std::string_view Name;
  int32_t StandardOffset = 0;  // seconds east of UTC
  int32_t DaylightOffset = 0;  // the standard offset where there is no daylight saving time
  TChangeRule DaylightFrom;    // unused without daylight saving time
  TChangeRule DaylightUntil;   // before DaylightFrom in the year: the southern hemisphere
  int32_t RightSinceYear = 0;  // the first year the rules hold for (up to 2037 at least)
};

std::span<const TBuiltInZone> BuiltInZones();
// Exact (case-sensitive) names; null for a zone the table does not hold.
const TBuiltInZone* FindBuiltInZone(std::string_view Name);
int32_t OffsetAt(const TBuiltInZone& Zone, int64_t Utc);
int64_t LocalToUtc(const TBuiltInZone& Zone, int64_t Local);

// ---- compiled zone files (RFC 8536 TZif)

// A zone's transitions as its file lists them. Only those are used: the
// files carry them up to 2037, past the int32 seconds a request stores.
struct TZoneFile {
  std::vector<int64_t> Transitions;   // UTC seconds, ascending
  std::vector<uint8_t> TypeOfChange;  // type index per transition
  std::vector<int32_t> Offsets;       // UTC offset per type, seconds

  int32_t OffsetAt(int64_t Utc) const;
};

// Reads Zone's file from the system's zone folder; false when there is
// none or it cannot be read.
bool ReadZoneFile(std::string_view Zone, TZoneFile& File);
bool ParseZoneFile(const std::vector<uint8_t>& Data, TZoneFile& File);
int64_t LocalToUtc(const TZoneFile& File, int64_t Local);

}  // namespace qor::zones
