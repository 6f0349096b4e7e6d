// A host that includes <windows.h> first (no NOMINMAX, no
// WIN32_LEAN_AND_MEAN), then every public header of the library. MinGW's
// <windows.h> defines min and max only for C; MSVC's defines them for C++
// too, which is why the public headers call every max() parenthesised.
#include <windows.h>

#include "awaitable/QorAwaitable.h"
#include "client/QorSocketAPI.h"
#include "history/QorHistoricalData.h"
#include "pacing/QorRequestPacer.h"
#include "supervisor/QorConnectionSupervisor.h"

int WindowsHeaderFirst() {
  qor::TQorSocket Socket;
  // The macros of <windows.h> stay usable beside the library.
  return ERROR + NO_ERROR + (Socket.Connected() ? 1 : 0) + (GetCurrentThreadId() != 0 ? 5 : 0);
}
