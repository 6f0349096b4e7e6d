// Command-line settings of the simulator, shared by every connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qorsim {

inline int64_t SteadyMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  // Read nothing for StallMs after this many requests (start-API not
  // counted), once per connection: what the client sends meanwhile is read
  // at once afterwards, as a workstation that stalled reads it.
  int64_t StallAfter = -1;
  int64_t StallMs = 0;
  bool BadLength = false;   // an invalid length prefix after start-API
  int32_t UnknownId = 0;    // a message with this id after start-API
  bool Malformed = false;   // a non-numeric int field after start-API
  int64_t Burst = 0;        // this many tick prices after start-API
  int32_t BurstEndId = 49;  // then one message of this id (current time by default)
  std::string ScriptFile;   // messages to send after start-API
  std::string Accounts = "DU1000001,DU1000002";
  int32_t FirstOrderId = 1;
  // The workstation's limits: messages per second, and the pacing of
  // historical bar requests. NoLimits lifts both.
  int MaxRate = 50;
  bool NoLimits = false;
  // The clock the limits read, in milliseconds; tests move it by hand.
  std::function<int64_t()> Clock = SteadyMillis;
  // Restarts: every RestartEvery seconds all connections drop and nothing
  // listens for DownFor seconds. Link flaps: every LinkFlap seconds each
  // connection hears that the link to the servers was lost, then restored;
  // nothing streams meanwhile, and a restoration that lost the data ends
  // the connection's subscriptions.
  double RestartEvery = 0;
  double DownFor = 0;
  double LinkFlap = 0;
};

}  // namespace qorsim
