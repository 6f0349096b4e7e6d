// Order ids, order status and executions from the peer.
#include "client/QorSocketAPI.h"

namespace qor {

bool TQorSocket::DecodeNextValidId(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  FNextTempID = In.ReadInt();
  return true;
}

}  // namespace qor
