// A host that includes <windows.h> first, with its min and max macros (no
// NOMINMAX), then every public header of the library.
#include <windows.h>

#include "awaitable/QorAwaitable.h"
#include "client/QorSocketAPI.h"
#include "history/QorHistoricalData.h"
#include "pacing/QorRequestPacer.h"
#include "supervisor/QorConnectionSupervisor.h"

int WindowsHeaderFirst() {
  qor::TQorSocket Socket;
  // The macros stay usable beside the library.
  return max(1, 2) + min(3, 4) + ERROR + (Socket.Connected() ? 1 : 0);
}
