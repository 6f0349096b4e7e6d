// Account data from the peer.
#include "client/QorSocketAPI.h"

namespace qor {

bool TQorSocket::DecodeManagedAccounts(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const std::string Accounts = In.ReadText();
  if (OnManagedAccounts) OnManagedAccounts(this, Accounts);
  return true;
}

}  // namespace qor
