// Listeners beside the host's own callbacks: the order they run in, adding
// and removing them while an event is delivered, errors and raising
// listeners, and adding and removing from another thread while events flow.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"

namespace qor {
namespace {

const std::string Time = test::Frame({"49", "1", "1765792800"});

struct TReplayed {
  TReplayed() { Socket.StartReplay(176); }
  void Deliver(const std::string& Bytes) { Socket.ReplayInput(Bytes.data(), Bytes.size()); }
  TQorSocket Socket;
  std::vector<std::string> Calls;
};

TEST(Listeners, RunAfterTheHostsOwnHandlerInTheOrderAdded) {
  TReplayed R;
  R.Socket.OnCurrentTime = [&](TQorSocket*, TDateTime) { R.Calls.push_back("host"); };
  for (const char* Name : {"a", "b"})
    R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                         [&R, Name](TQorSocket*, TDateTime) { R.Calls.push_back(Name); });
  R.Deliver(Time);
  EXPECT_EQ(R.Calls, (std::vector<std::string>{"host", "a", "b"}));
  // Without a handler of the host's own, the listeners still hear it.
  R.Socket.OnCurrentTime = nullptr;
  R.Calls.clear();
  R.Deliver(Time);
  EXPECT_EQ(R.Calls, (std::vector<std::string>{"a", "b"}));
}

TEST(Listeners, AddedOrRemovedWhileAnEventIsDeliveredTakeEffectAtOnce) {
  TReplayed R;
  TQorListenerId Second = 0;
  TQorListenerId Added = 0;
  R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime, [&](TQorSocket* S, TDateTime) {
    R.Calls.push_back("first");
    if (Added != 0) return;
    S->RemoveListener(Second);
    Added = S->AddListener(&TQorSocketEvents::OnCurrentTime,
                           [&](TQorSocket*, TDateTime) { R.Calls.push_back("added"); });
  });
  Second = R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                                [&](TQorSocket*, TDateTime) { R.Calls.push_back("second"); });
  R.Deliver(Time);
  // The removed one is skipped; the added one hears the next event.
  EXPECT_EQ(R.Calls, (std::vector<std::string>{"first"}));
  R.Deliver(Time);
  EXPECT_EQ(R.Calls, (std::vector<std::string>{"first", "first", "added"}));
  R.Socket.RemoveListener(Added);
  R.Socket.RemoveListener(Added);  // again, and unknown ids: nothing happens
  R.Socket.RemoveListener(0);
  R.Socket.RemoveListener(12345);
  R.Deliver(Time);
  EXPECT_EQ(R.Calls, (std::vector<std::string>{"first", "first", "added", "first"}));
}

TEST(Listeners, ErrorsReachListenersAndARaisingListenerIsReported) {
  TReplayed R;
  std::vector<int32_t> Codes;
  R.Socket.AddListener(&TQorSocketEvents::OnError,
                       [&](TQorSocket*, int32_t, const TQorErrorData& Error) {
                         Codes.push_back(Error.CodeMsgPair.Code);
                       });
  R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                       [](TQorSocket*, TDateTime) { throw std::runtime_error("listener broke"); });
  // A listener of errors that raises is not reported through errors.
  R.Socket.AddListener(&TQorSocketEvents::OnError, [](TQorSocket*, int32_t, const TQorErrorData&) {
    throw std::runtime_error("error listener broke");
  });
  R.Deliver(test::Frame({"4", "2", "7", "200", "No security definition", ""}));
  R.Deliver(Time);
  EXPECT_EQ(Codes, (std::vector<int32_t>{200, ErrCallbackRaised.Code}));
}

// Under ThreadSanitizer: another thread adds and removes listeners while
// the test thread delivers events to them.
TEST(ThreadingListeners, AddingAndRemovingWhileEventsFlowIsSafe) {
  TReplayed R;
  std::atomic<int> Heard{0};
  std::atomic<bool> Done{false};
  std::thread Churn([&] {
    while (!Done) {
      const TQorListenerId Id = R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                                                     [&](TQorSocket*, TDateTime) { ++Heard; });
      R.Socket.RemoveListener(Id);
    }
  });
  const TQorListenerId Steady = R.Socket.AddListener(&TQorSocketEvents::OnCurrentTime,
                                                     [&](TQorSocket*, TDateTime) { ++Heard; });
  for (int I = 0; I < 2000; ++I) R.Deliver(Time);
  Done = true;
  Churn.join();
  EXPECT_GE(Heard.load(), 2000);
  R.Socket.RemoveListener(Steady);
}

}  // namespace
}  // namespace qor
