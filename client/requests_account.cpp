// Requests for account data, executions, contract details, order lists and
// the peer's clock.
#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

constexpr int32_t ReqManagedAccts = 17;
constexpr int32_t ReqCurrentTime = 49;
constexpr int32_t ReqCurrentTimeInMillis = 105;
constexpr int32_t CurrentTimeInMillisServer = 197;

}  // namespace

void TQorSocket::GetManagedAccts() {
  TLock Lock(*this);
  if (!CanSend(-1)) return;
  FOutStream.WriteInt(ReqManagedAccts);
  FOutStream.WriteInt(1);
  SendMessage(-1);
}

void TQorSocket::GetCurrentTWSTime() {
  TLock Lock(*this);
  if (!CanSend(-1)) return;
  FOutStream.WriteInt(ReqCurrentTime);
  FOutStream.WriteInt(1);
  SendMessage(-1);
}

void TQorSocket::GetCurrentTimeInMillis() {
  TLock Lock(*this);
  if (!CanSend(-1)) return;
  if (!ServerSupports(CurrentTimeInMillisServer, -1,
                      " current time in millis requests not supported."))
    return;
  FOutStream.WriteInt(ReqCurrentTimeInMillis);
  SendMessage(-1);
}

}  // namespace qor
