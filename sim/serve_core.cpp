// Requests every session serves: ids, managed accounts and the clock.
#include <ctime>

#include "fields.h"
#include "session.h"

namespace qorsim {

void RegisterCoreRequests(TRequestTable& Table) {
  // Request ids: 8 with version and a count; answered by the next valid id.
  Table[8] = [](TSession& S, TRequest&) {
    auto& Ids = S.ClientState<TOrderIds>();
    if (Ids.Next < S.Options().FirstOrderId) Ids.Next = S.Options().FirstOrderId;
    S.Send(TWriter().Int(9).Int(1).Int(Ids.Next));
  };
  // Managed accounts.
  Table[17] = [](TSession& S, TRequest&) {
    S.Send(TWriter().Int(15).Int(1).Text(S.Options().Accounts));
  };
  // Current time in seconds.
  Table[49] = [](TSession& S, TRequest&) {
    S.Send(TWriter().Int(49).Int(1).Int(static_cast<int64_t>(std::time(nullptr))));
  };
  // Current time in milliseconds.
  Table[105] = [](TSession& S, TRequest&) { S.Send(TWriter().Int(109).Int(UnixMillis())); };
  // Server log level: accepted, nothing to answer.
  Table[14] = [](TSession&, TRequest&) {};
}

}  // namespace qorsim
