// What each error code means for the host, as a table of the codes this
// library and the workstation report, their neighbours and unknown codes.
#include <gtest/gtest.h>

#include <string>

#include "model/QorErrorClass.h"
#include "model/QorSocketAPI_const.h"

namespace qor {
namespace {

TEST(ErrorClass, EachCodeHasItsClass) {
  struct TCase {
    int32_t Code;
    TQorErrorClass Class;
  };
  using enum TQorErrorClass;
  const TCase Cases[] = {
      // Notices: farm connections OK, a cancel confirmed.
      {2104, Notice},
      {2106, Notice},
      {2158, Notice},
      {2100, Notice},
      {2199, Notice},
      {202, Notice},
      // Warnings: the request went on.
      {399, Warning},
      {10167, Warning},
      {2109, Warning},
      // A request failed.
      {200, Request},
      {201, Request},
      {162, Request},
      {103, Request},
      {135, Request},
      {320, Request},
      {321, Request},
      {322, Request},
      {354, Request},
      {387, Request},
      {430, Request},
      {585, Request},
      {10147, Request},
      {10148, Request},
      {10168, Request},
      // The connection or the workstation's link.
      {100, Connection},
      {502, Connection},
      {506, Connection},
      {521, Connection},
      {999, Connection},
      {1100, Connection},
      {1101, Connection},
      {1102, Connection},
      {2103, Connection},
      {2105, Connection},
      {2110, Connection},
      {2157, Connection},
      // The library's own codes.
      {ErrAlreadyConnected.Code, Client},
      {ErrUpdateTws.Code, Client},
      {ErrNotConnected.Code, Client},
      {ErrUnknownId.Code, Client},
      {ErrFailSendRealTimeBars.Code, Client},
      {ErrStreamRead.Code, Client},
      {ErrCallbackRaised.Code, Client},
      {ErrSendFailed.Code, Client},
      {ErrHistoricalEndDateTime.Code, Client},
      // Not known: beside the rows, inside gaps, and far away.
      {0, Unclassified},
      {-1, Unclassified},
      {99, Unclassified},
      {101, Unclassified},
      {203, Unclassified},
      {952, Unclassified},
      {1103, Unclassified},
      {2200, Unclassified},
      {10166, Unclassified},
      {10198, Unclassified},
      {INT32_MAX, Unclassified},
      {INT32_MIN, Unclassified},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ErrorClassName(ErrorClassOf(Case.Code)), ErrorClassName(Case.Class)) << Case.Code;
}

TEST(ErrorClass, NamesAreTheClassesInLowerCase) {
  using enum TQorErrorClass;
  const std::pair<TQorErrorClass, std::string> Names[] = {
      {Notice, "notice"},         {Warning, "warning"}, {Request, "request"},
      {Connection, "connection"}, {Client, "client"},   {Unclassified, "unclassified"},
  };
  for (const auto& [Class, Name] : Names) EXPECT_EQ(ErrorClassName(Class), Name);
  EXPECT_EQ(ErrorClassName(static_cast<TQorErrorClass>(200)), "unclassified");
}

}  // namespace
}  // namespace qor
