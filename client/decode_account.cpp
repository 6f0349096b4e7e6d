// Account data from the peer.
#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

bool TQorSocket::DecodeManagedAccounts(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string Accounts = In.ReadText();
  Notify(OnManagedAccounts, Accounts);
  return true;
}

}  // namespace qor
