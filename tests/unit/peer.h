// Test helpers: a scripted peer that listens on loopback, and a recorder of
// the component's callbacks that tests can wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/QorSocketAPI.h"
#include "common/contracts.h"

namespace qor::test {

// A listening socket on 127.0.0.1 and a port chosen by the system. Every
// read waits at most a few seconds, so a broken client fails a test instead
// of hanging it.
class TTestPeer {
 public:
  // Backlog: the listener's accept queue (0 fills after one connection).
  explicit TTestPeer(int Backlog = 16);
  ~TTestPeer();
  TTestPeer(const TTestPeer&) = delete;
  TTestPeer& operator=(const TTestPeer&) = delete;

  int32_t Port() const { return FPort; }
  bool Accept();
  // Exactly Count bytes, or fewer when the client closes or time runs out.
  std::string Read(size_t Count);
  // The version text of a length-prefixed handshake ("API", NUL, length, text).
  std::string ReadHandshake();
  // The fields of one length-prefixed message.
  std::vector<std::string> ReadMessage();
  void Send(std::string_view Bytes);
  void SendMessage(const std::vector<std::string>& Fields);
  // Accepts a handshake and answers it with the given version.
  void AcceptSession(int32_t Version = 176);
  // Closes the connection to the client; Reset sends a reset instead of a FIN.
  void CloseClient(bool Reset = false);
  // True when the client has closed its side.
  bool ClientClosed();

 private:
  // Sockets of platform/sockets.h, kept as numbers so that no system header
  // reaches the tests; -1 is none on both systems.
  intptr_t FListener = -1;
  intptr_t FClient = -1;
  int32_t FPort = 0;
};

// A listener whose accept queue is full: a further connect gets no answer
// and hangs in SYN retries until its own bound.
class TSilentListener {
 public:
  TSilentListener();
  ~TSilentListener();
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;
  int32_t Port() const { return FPeer.Port(); }

 private:
  TTestPeer FPeer;
  std::vector<intptr_t> FFillers;
};

// True when the tests run under Wine, which differs from Windows where a test
// says so (Wine 8 reads a connection reset as an orderly end).
bool RunsUnderWine();

// One length-prefixed message made of the given fields.
std::string Frame(const std::vector<std::string>& Fields);
// The fields only, each ended by a NUL (unprefixed framing).
std::string Fields(const std::vector<std::string>& Fields);

// Records callbacks as lines of text, from any thread. Its waits pump the
// attached socket when its callbacks are pumped.
class TRecorder {
 public:
  void Attach(TQorSocket& Socket);
  void Add(std::string Line);
  std::vector<std::string> Lines();
  // Waits until a line equal to Line has been recorded (bounded wait).
  bool WaitFor(const std::string& Line, std::chrono::milliseconds Limit = std::chrono::seconds(10));
  bool WaitForCount(size_t Count, std::chrono::milliseconds Limit = std::chrono::seconds(10));
  void Clear();

 private:
  // Done is called with the recorder's mutex held.
  bool WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit);

  TQorSocket* FSocket = nullptr;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::string> FLines;
};

using TFields = std::vector<std::string>;

// An execution of order 7 in the layout of server version 176.
TFields ExecutionFields(const std::string& ExecId);

// A session at the given server version, ready, with the start-API message
// read: Sent() is the next message the peer received. Callbacks of
// connection state and errors are recorded.
class TConnected {
 public:
  explicit TConnected(int32_t ServerVersion);
  TFields Sent() { return Peer.ReadMessage(); }
  // The next message after a current-time probe: proves nothing was sent
  // before the probe.
  TFields SentAfterProbe();

  TTestPeer Peer;
  TQorSocket Socket;
  TRecorder Recorder;
};

}  // namespace qor::test
