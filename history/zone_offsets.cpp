#include "history/zone_offsets.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>

#include "platform/files.h"

namespace qor::zones {

namespace {

constexpr int64_t SecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

constexpr int64_t YearOfDays(int64_t Days) {
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  const unsigned YearOfEra =
      (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;  // 0 = March
  return static_cast<int64_t>(YearOfEra) + Era * 400 + (MonthIndex >= 10 ? 1 : 0);
}

static_assert(DaysFromCivil(1970, 1, 1) == 0 && DaysFromCivil(2000, 3, 1) == 11017);
static_assert(YearOfDays(0) == 1970 && YearOfDays(11016) == 2000 && YearOfDays(-1) == 1969);

constexpr int64_t FloorDiv(int64_t A, int64_t B) {
  return A / B - (A % B != 0 && (A < 0) != (B < 0));
}

// 0 = Sunday: 1970-01-01 was a Thursday.
constexpr int64_t WeekdayOfDays(int64_t Days) { return (Days % 7 + 7 + 4) % 7; }

// The UTC instant of a change in Year, OffsetBefore being the offset in
// force until it.
int64_t ChangeInstant(const TChangeRule& Rule, int64_t Year, int32_t Standard,
                      int32_t OffsetBefore) {
  int64_t Day;
  if (Rule.Sunday > 0) {
    const int64_t First = DaysFromCivil(Year, Rule.Month, 1);
    Day = First + (7 - WeekdayOfDays(First)) % 7 + 7 * (Rule.Sunday - 1);
  } else {
    const int64_t Last = Rule.Month == 12 ? DaysFromCivil(Year + 1, 1, 1) - 1
                                          : DaysFromCivil(Year, Rule.Month + 1u, 1) - 1;
    Day = Last - WeekdayOfDays(Last);
  }
  const int32_t Offset = Rule.Clock == TChangeRule::ckUtc        ? 0
                         : Rule.Clock == TChangeRule::ckStandard ? Standard
                                                                 : OffsetBefore;
  return Day * SecondsPerDay + Rule.At - Offset;
}

// The instant of a wall-clock time, given a zone's offsets and its offset
// at any instant: of the offsets whose instant reads back as Local, the
// largest (the earlier instant, in an hour a change repeats). In an hour a
// change skips none does: there the offset of a day before holds, the one in
// force before the change (changes are months apart).
template <typename TOffsetAt>
int64_t LocalToUtcBy(int64_t Local, std::span<const int32_t> Offsets, const TOffsetAt& OffsetAt) {
  bool Found = false;
  int32_t Best = 0;
  for (const int32_t Offset : Offsets) {
    if ((!Found || Offset > Best) && OffsetAt(Local - Offset) == Offset) {
      Best = Offset;
      Found = true;
    }
  }
  return Local - (Found ? Best : OffsetAt(Local - SecondsPerDay));
}

constexpr int32_t Hours(int32_t H, int32_t Minutes = 0) { return H * 3600 + Minutes * 60; }

// Rules in force now and the year since which each zone follows them.
//
// United States and Canada (since 2007): from the second Sunday of March
// 02:00 to the first Sunday of November 02:00, local time.
constexpr TChangeRule UsFrom{3, 2, Hours(2), TChangeRule::ckWall};
constexpr TChangeRule UsUntil{11, 1, Hours(2), TChangeRule::ckWall};
// European Union, United Kingdom, Switzerland, Norway (since 1996): from the
// last Sunday of March to the last Sunday of October, 01:00 UTC.
constexpr TChangeRule EuFrom{3, -1, Hours(1), TChangeRule::ckUtc};
constexpr TChangeRule EuUntil{10, -1, Hours(1), TChangeRule::ckUtc};
// New South Wales, Victoria, the Capital Territory (since 2008): from the
// first Sunday of October to the first Sunday of April, 02:00 standard time.
constexpr TChangeRule AuFrom{10, 1, Hours(2), TChangeRule::ckStandard};
constexpr TChangeRule AuUntil{4, 1, Hours(2), TChangeRule::ckStandard};
// New Zealand (since 2008): from the last Sunday of September to the first
// Sunday of April, 02:00 standard time.
constexpr TChangeRule NzFrom{9, -1, Hours(2), TChangeRule::ckStandard};
constexpr TChangeRule NzUntil{4, 1, Hours(2), TChangeRule::ckStandard};

constexpr TBuiltInZone Daylight(std::string_view Name, int32_t Standard, TChangeRule From,
                                TChangeRule Until, int32_t Since) {
  return {Name, Standard, Standard + Hours(1), From, Until, Since};
}
constexpr TBuiltInZone Fixed(std::string_view Name, int32_t Offset, int32_t Since) {
  return {Name, Offset, Offset, {}, {}, Since};
}

// The zones a trading workstation names for exchanges and in its answers,
// with their common aliases. Fixed zones are given from 1970 at the
// earliest, the start of the seconds a request stores.
constexpr std::array BuiltIn{
    // North America
    Daylight("America/New_York", Hours(-5), UsFrom, UsUntil, 2007),
    Daylight("US/Eastern", Hours(-5), UsFrom, UsUntil, 2007),
    Daylight("EST5EDT", Hours(-5), UsFrom, UsUntil, 2007),
    Daylight("America/Toronto", Hours(-5), UsFrom, UsUntil, 2007),
    Daylight("Canada/Eastern", Hours(-5), UsFrom, UsUntil, 2007),
    Daylight("America/Chicago", Hours(-6), UsFrom, UsUntil, 2007),
    Daylight("US/Central", Hours(-6), UsFrom, UsUntil, 2007),
    Daylight("CST6CDT", Hours(-6), UsFrom, UsUntil, 2007),
    Daylight("America/Denver", Hours(-7), UsFrom, UsUntil, 2007),
    Daylight("US/Mountain", Hours(-7), UsFrom, UsUntil, 2007),
    Daylight("MST7MDT", Hours(-7), UsFrom, UsUntil, 2007),
    Daylight("America/Los_Angeles", Hours(-8), UsFrom, UsUntil, 2007),
    Daylight("US/Pacific", Hours(-8), UsFrom, UsUntil, 2007),
    Daylight("PST8PDT", Hours(-8), UsFrom, UsUntil, 2007),
    Daylight("America/Vancouver", Hours(-8), UsFrom, UsUntil, 2007),
    Fixed("America/Phoenix", Hours(-7), 1970),  // no daylight saving time since 1968
    Fixed("US/Arizona", Hours(-7), 1970),
    Fixed("Pacific/Honolulu", Hours(-10), 1970),
    Fixed("US/Hawaii", Hours(-10), 1970),
    Fixed("America/Mexico_City", Hours(-6), 2023),  // daylight saving time ended in 2022
    Fixed("America/Sao_Paulo", Hours(-3), 2020),    // daylight saving time ended in 2019
    // Europe
    Daylight("Europe/London", Hours(0), EuFrom, EuUntil, 1996),
    Daylight("GB", Hours(0), EuFrom, EuUntil, 1996),
    Daylight("Europe/Dublin", Hours(0), EuFrom, EuUntil, 1996),
    Daylight("Eire", Hours(0), EuFrom, EuUntil, 1996),
    Daylight("Europe/Lisbon", Hours(0), EuFrom, EuUntil,
             1997),  // on central European time until 1996
    Daylight("WET", Hours(0), EuFrom, EuUntil, 1997),
    Daylight("Europe/Berlin", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Paris", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Zurich", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Amsterdam", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Brussels", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Luxembourg", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Madrid", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Rome", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Vienna", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Stockholm", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Oslo", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Copenhagen", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Prague", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Warsaw", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("MET", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("CET", Hours(1), EuFrom, EuUntil, 1996),
    Daylight("Europe/Helsinki", Hours(2), EuFrom, EuUntil, 1996),
    Daylight("Europe/Athens", Hours(2), EuFrom, EuUntil, 1996),
    Daylight("EET", Hours(2), EuFrom, EuUntil, 1996),
    Fixed("Europe/Moscow", Hours(3), 2015),  // on UTC+3 all year since October 2014
    Fixed("W-SU", Hours(3), 2015),
    Fixed("Europe/Istanbul", Hours(3), 2017),  // on UTC+3 all year since September 2016
    Fixed("Turkey", Hours(3), 2017),
    // Africa, Asia
    Fixed("Africa/Johannesburg", Hours(2), 1970),
    Fixed("Asia/Dubai", Hours(4), 1970),
    Fixed("Asia/Kolkata", Hours(5, 30), 1970),
    Fixed("Asia/Calcutta", Hours(5, 30), 1970),
    Fixed("Asia/Singapore", Hours(8), 1982),  // UTC+7:30 until 1981
    Fixed("Singapore", Hours(8), 1982),
    Fixed("Asia/Hong_Kong", Hours(8), 1980),  // the last daylight saving time in 1979
    Fixed("Hongkong", Hours(8), 1980),
    Fixed("Asia/Shanghai", Hours(8), 1992),  // the last daylight saving time in 1991
    Fixed("PRC", Hours(8), 1992),
    Fixed("Asia/Taipei", Hours(8), 1980),
    Fixed("ROC", Hours(8), 1980),
    Fixed("Asia/Seoul", Hours(9), 1989),  // the last daylight saving time in 1988
    Fixed("ROK", Hours(9), 1989),
    Fixed("Asia/Tokyo", Hours(9), 1970),
    Fixed("Japan", Hours(9), 1970),
    // Oceania
    Daylight("Australia/Sydney", Hours(10), AuFrom, AuUntil, 2008),
    Daylight("Australia/NSW", Hours(10), AuFrom, AuUntil, 2008),
    Daylight("Australia/Melbourne", Hours(10), AuFrom, AuUntil, 2008),
    Daylight("Australia/Victoria", Hours(10), AuFrom, AuUntil, 2008),
    Daylight("Australia/ACT", Hours(10), AuFrom, AuUntil, 2008),
    Daylight("Australia/Canberra", Hours(10), AuFrom, AuUntil, 2008),
    Fixed("Australia/Brisbane", Hours(10), 1993),  // the last daylight saving time in 1992
    Fixed("Australia/Queensland", Hours(10), 1993),
    Daylight("Pacific/Auckland", Hours(12), NzFrom, NzUntil, 2008),
    Daylight("NZ", Hours(12), NzFrom, NzUntil, 2008),
};

// ---- zone files

int64_t ReadBE(const uint8_t* Bytes, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; ++I) Value = (Value << 8) | Bytes[I];
  if (Size == 4) return static_cast<int32_t>(static_cast<uint32_t>(Value));
  return static_cast<int64_t>(Value);
}

// Zone names as the peer writes them ("US/Eastern", "Europe/London"): no
// path tricks may reach outside the zone folder.
bool PlausibleZoneName(std::string_view Zone) {
  if (Zone.empty() || Zone.size() > 64 || Zone.front() == '/' || Zone.front() == '.') return false;
  if (Zone.find("..") != std::string_view::npos) return false;
  return std::all_of(Zone.begin(), Zone.end(), [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '/' ||
           C == '_' || C == '-' || C == '+';
  });
}

#if defined(_WIN32) && defined(__cpp_lib_chrono) && __cpp_lib_chrono >= 201907L
#define QOR_ZONES_FROM_CHRONO 1
// The C++ library's zone database; false for a zone it does not hold.
bool LocalToUtcByChrono(std::string_view Zone, int64_t Local, int64_t& Utc) {
  try {
    const std::chrono::time_zone* Found = std::chrono::locate_zone(Zone);
    // first: the only offset, the earlier of a repeated hour, or the offset
    // before a skipped hour.
    const auto Info = Found->get_info(std::chrono::local_seconds(std::chrono::seconds(Local)));
    Utc = Local - Info.first.offset.count();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
#endif

}  // namespace

// ---- the built-in table

std::span<const TBuiltInZone> BuiltInZones() { return BuiltIn; }

const TBuiltInZone* FindBuiltInZone(std::string_view Name) {
  for (const TBuiltInZone& Zone : BuiltIn)
    if (Zone.Name == Name) return &Zone;
  return nullptr;
}

int32_t OffsetAt(const TBuiltInZone& Zone, int64_t Utc) {
  if (Zone.DaylightOffset == Zone.StandardOffset) return Zone.StandardOffset;
  // No change falls near a new year, so the year of standard time is the
  // year of both changes around Utc.
  const int64_t Year = YearOfDays(FloorDiv(Utc + Zone.StandardOffset, SecondsPerDay));
  const int64_t From =
      ChangeInstant(Zone.DaylightFrom, Year, Zone.StandardOffset, Zone.StandardOffset);
  const int64_t Until =
      ChangeInstant(Zone.DaylightUntil, Year, Zone.StandardOffset, Zone.DaylightOffset);
  const bool Daylight = From < Until ? (Utc >= From && Utc < Until) : (Utc >= From || Utc < Until);
  return Daylight ? Zone.DaylightOffset : Zone.StandardOffset;
}

int64_t LocalToUtc(const TBuiltInZone& Zone, int64_t Local) {
  const int32_t Offsets[] = {Zone.StandardOffset, Zone.DaylightOffset};
  return LocalToUtcBy(Local, Offsets, [&](int64_t Utc) { return OffsetAt(Zone, Utc); });
}

// ---- zone files

int32_t TZoneFile::OffsetAt(int64_t Utc) const {
  const auto It = std::upper_bound(Transitions.begin(), Transitions.end(), Utc);
  if (It == Transitions.begin()) return Offsets[0];
  return Offsets[TypeOfChange[static_cast<size_t>(It - Transitions.begin()) - 1]];
}

bool ParseZoneFile(const std::vector<uint8_t>& Data, TZoneFile& File) {
  constexpr size_t HeaderBytes = 44;
  size_t Pos = 0;
  auto Block = [&](size_t TimeSize) -> bool {
    if (Data.size() - Pos < HeaderBytes || std::memcmp(Data.data() + Pos, "TZif", 4) != 0)
      return false;
    const uint8_t* H = Data.data() + Pos + 20;
    const uint64_t IsUtCount = static_cast<uint32_t>(ReadBE(H, 4));
    const uint64_t IsStdCount = static_cast<uint32_t>(ReadBE(H + 4, 4));
    const uint64_t LeapCount = static_cast<uint32_t>(ReadBE(H + 8, 4));
    const uint64_t TimeCount = static_cast<uint32_t>(ReadBE(H + 12, 4));
    const uint64_t TypeCount = static_cast<uint32_t>(ReadBE(H + 16, 4));
    const uint64_t CharCount = static_cast<uint32_t>(ReadBE(H + 20, 4));
    const uint64_t Size = TimeCount * TimeSize + TimeCount + TypeCount * 6 + CharCount +
                          LeapCount * (TimeSize + 4) + IsStdCount + IsUtCount;
    Pos += HeaderBytes;
    if (TypeCount == 0 || Size > Data.size() - Pos) return false;
    const uint8_t* P = Data.data() + Pos;
    File.Transitions.resize(TimeCount);
    File.TypeOfChange.resize(TimeCount);
    File.Offsets.resize(TypeCount);
    for (size_t I = 0; I < TimeCount; ++I) File.Transitions[I] = ReadBE(P + I * TimeSize, TimeSize);
    P += TimeCount * TimeSize;
    for (size_t I = 0; I < TimeCount; ++I) {
      if (P[I] >= TypeCount) return false;
      File.TypeOfChange[I] = P[I];
    }
    P += TimeCount;
    for (size_t I = 0; I < TypeCount; ++I)
      File.Offsets[I] = static_cast<int32_t>(ReadBE(P + I * 6, 4));
    Pos += Size;
    return std::is_sorted(File.Transitions.begin(), File.Transitions.end());
  };
  if (Data.size() < HeaderBytes) return false;
  const bool HasWideBlock = Data[4] >= '2';
  if (!Block(4)) return false;
  return HasWideBlock ? Block(8) : true;
}

bool ReadZoneFile(std::string_view Zone, TZoneFile& File) {
  if (!PlausibleZoneName(Zone)) return false;
  constexpr uint64_t MaxBytes = 1 << 20;
  platform::TReadableFile Source;
  std::string Reason;
  if (!Source.Open("/usr/share/zoneinfo/" + std::string(Zone), Reason) || Source.Size() > MaxBytes)
    return false;
  std::vector<uint8_t> Data(static_cast<size_t>(Source.Size()));
  size_t Got = 0;
  if (!Source.ReadUpTo(Data.data(), Data.size(), Got, Reason)) return false;
  Data.resize(Got);
  return ParseZoneFile(Data, File);
}

int64_t LocalToUtc(const TZoneFile& File, int64_t Local) {
  return LocalToUtcBy(Local, File.Offsets, [&](int64_t Utc) { return File.OffsetAt(Utc); });
}

// ---- by name

bool LocalToUtc(std::string_view Zone, int64_t Local, int64_t& Utc) {
  if (Zone == "UTC" || Zone == "GMT" || Zone == "Z" || Zone == "Etc/UTC" || Zone == "Etc/GMT") {
    Utc = Local;
    return true;
  }
  if (!PlausibleZoneName(Zone)) return false;
#if defined(_WIN32)
#if defined(QOR_ZONES_FROM_CHRONO)
  if (LocalToUtcByChrono(Zone, Local, Utc)) return true;
#endif
  const TBuiltInZone* Found = FindBuiltInZone(Zone);
  if (!Found) return false;
  Utc = LocalToUtc(*Found, Local);
  return true;
#else
  TZoneFile File;
  if (!ReadZoneFile(Zone, File)) return false;
  Utc = LocalToUtc(File, Local);
  return true;
#endif
}

}  // namespace qor::zones
