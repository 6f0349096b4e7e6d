// The process's local zone fixed for a scope (the TZ variable, POSIX
// notation: "UTC-2" is two hours east of Greenwich, as the Windows C runtime
// reads it too), restored at its end.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qor::test {

class TLocalZone {
 public:
  explicit TLocalZone(const char* Zone) {
    if (const char* Old = std::getenv("TZ")) FSaved = Old;
    Set(Zone);
  }
  ~TLocalZone() { Set(FSaved ? FSaved->c_str() : nullptr); }
  TLocalZone(const TLocalZone&) = delete;
  TLocalZone& operator=(const TLocalZone&) = delete;

  // Nullptr: no TZ, the system's own zone.
  static void Set(const char* Zone) {
#ifdef _WIN32
    ::_putenv_s("TZ", Zone ? Zone : "");
    ::_tzset();
#else
    if (Zone)
      ::setenv("TZ", Zone, 1);
    else
      ::unsetenv("TZ");
    ::tzset();
#endif
  }

 private:
  std::optional<std::string> FSaved;
};

}  // namespace qor::test
