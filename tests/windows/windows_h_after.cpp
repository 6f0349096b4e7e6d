// A host that includes the library's public headers first, then <windows.h>,
// and uses both; main() runs the other file's host too. The order is the
// point of this file: the formatter must not sort it.
// clang-format off
#include "awaitable/QorAwaitable.h"
#include "client/QorSocketAPI.h"
#include "history/QorHistoricalData.h"
#include "pacing/QorRequestPacer.h"
#include "supervisor/QorConnectionSupervisor.h"

#include <windows.h>

#include <cstdio>
// clang-format on

int WindowsHeaderFirst();

int main() {
  qor::TQorSocket Socket;
  const bool Ok = !Socket.Connected() && GetCurrentProcessId() != 0 && WindowsHeaderFirst() == 5;
  std::puts(Ok ? "public headers and <windows.h> agree" : "unexpected values");
  return Ok ? 0 : 1;
}
