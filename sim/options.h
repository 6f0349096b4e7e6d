// Command-line settings of the simulator, shared by every connection.
#pragma once

#include <cstdint>
#include <string>

namespace qorsim {

struct TOptions {
  std::string Host = "127.0.0.1";
  int Port = 7497;
  int ServerVersion = 199;
  uint64_t Seed = 1;
  double Speed = 1.0;  // multiplies the pace of streamed updates
  std::string RecordFile;
  // Faults for tests.
  bool Drip = false;        // one byte per write
  int64_t CloseAfter = -1;  // drop the connection after this many messages
  bool BadLength = false;   // an invalid length prefix after start-API
  int32_t UnknownId = 0;    // a message with this id after start-API
  bool Malformed = false;   // a non-numeric int field after start-API
  int64_t Burst = 0;        // this many tick prices after start-API
  int32_t BurstEndId = 49;  // then one message of this id (current time by default)
  std::string ScriptFile;   // messages to send after start-API
  std::string Accounts = "DU1000001,DU1000002";
  int32_t FirstOrderId = 1;
};

}  // namespace qorsim
