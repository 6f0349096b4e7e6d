// A library session for end-to-end tests whose callbacks run on the test's
// own thread: the invoker queues the reader's work and RunUntil runs it, so
// the test reads the component's state without races.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/QorSocketAPI.h"
#include "common/contracts.h"

namespace qor::e2e {

using namespace std::chrono_literals;

using test::Stock;

// The work a component's reader posts, run on the test thread by RunUntil.
// Declare it before the component, so it outlives the component's reader.
class TTestThreadWork {
 public:
  void Attach(TQorSocket& Socket) {
    Socket.SetMainThreadInvoker([this](std::function<void()> Work) {
      std::lock_guard<std::mutex> Guard(FMutex);
      FQueue.push_back(std::move(Work));
    });
  }

  // The limit bounds a broken session; it does not measure the machine.
  bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 60s) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
      if (std::chrono::steady_clock::now() > End) return false;
      std::deque<std::function<void()>> Work;
      {
        std::lock_guard<std::mutex> Guard(FMutex);
        Work.swap(FQueue);
      }
      if (Work.empty()) std::this_thread::sleep_for(1ms);
      for (auto& Each : Work) Each();
    }
    return true;
  }

 private:
  std::mutex FMutex;
  std::deque<std::function<void()>> FQueue;
};

// A library session on the test thread: work the reader posts is run by
// RunUntil.
class TLive {
 public:
  // Setup runs before the connect (pacing, say).
  TLive(int Port, int32_t ClientId, const std::function<void(TQorSocket&)>& Setup = nullptr) {
    Work.Attach(Socket);
    Socket.OnConnectionState = [this](TQorSocket*, TQorConnection State) {
      Ready = State == twsReady;
    };
    Socket.OnError = [this](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
      Errors.push_back(std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) + " " +
                       Error.CodeMsgPair.Msg);
    };
    Socket.OnOrderStatus = [this](TQorSocket*, TQorOrder* Order, TQorOrderState Status) {
      Statuses.push_back(std::to_string(Order ? Order->TempId() : -1) + " " + EnumName(Status));
    };
    Socket.OnOpenOrder = [this](TQorSocket*, TQorOrder*) { ++OpenOrders; };
    Socket.OnOpenOrderDetailsReady = [this](TQorSocket*) { ++OpenOrderEnds; };
    Socket.OnExecution = [this](TQorSocket*, TQorOrder*) { ++Executions; };
    Socket.OnExecutionDetailsReady = [this](TQorSocket*, int32_t) { ++ExecutionEnds; };
    Socket.OnCommissionFeesReport = [this](TQorSocket*, PTQorCommissionFeesReport Report) {
      if (Report) CommissionExecIds.push_back(Report->ExecID);
    };
    Socket.OnVerifiedOrder = [this](TQorSocket*, TQorOrder*) { ++Verified; };
    Socket.OnCompletedOrders = [this](TQorSocket*, TQorOrder*) { ++Completed; };
    Socket.OnCompletedOrdersEnd = [this](TQorSocket*) { ++CompletedEnds; };
    Socket.OnRebuildFromTWS = [this](TQorSocket*) { ++Rebuilds; };
    Socket.OnCurrentTime = [this](TQorSocket*, TDateTime) { ++Clock; };
    Socket.OnNextValidId = [this](TQorSocket*, int32_t) { ++NextValidIds; };
    Socket.SetTWSPort(Port);
    Socket.SetClientID(ClientId);
    if (Setup) Setup(Socket);
    Socket.SetConnected(true);
    // Orders may be placed once the peer's next valid id has arrived.
    RunUntil([this] { return NextValidIds > 0; });
  }

  bool RunUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit = 60s) {
    return Work.RunUntil(Done, Limit);
  }

  // Everything the peer sent before now has been processed.
  bool Sync() {
    const int Before = Clock;
    Socket.GetCurrentTWSTime();
    return RunUntil([&] { return Clock > Before; });
  }

  bool SawStatus(const std::string& Line) const {
    for (const std::string& Each : Statuses)
      if (Each == Line) return true;
    return false;
  }

  TTestThreadWork Work;  // before Socket: it outlives the reader
  TQorSocket Socket;
  bool Ready = false;
  std::vector<std::string> Errors;
  std::vector<std::string> Statuses;
  std::vector<std::string> CommissionExecIds;
  int OpenOrders = 0, OpenOrderEnds = 0, Executions = 0, ExecutionEnds = 0, Verified = 0,
      Completed = 0, CompletedEnds = 0, Rebuilds = 0, Clock = 0, NextValidIds = 0;
};

}  // namespace qor::e2e
