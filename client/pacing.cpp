// Request pacing: the queue in front of the connection while it is on, and
// the component's thread that sends from it.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// The longest the pacing thread sleeps before it looks at its clock again,
// so a clock the host replaced (tests) is followed too.
constexpr int64_t LongestPacingSleepMs = 100;

// The message id a frame starts with.
int32_t FrameMessageId(std::string_view Frame, bool LengthPrefixed) {
  if (LengthPrefixed) Frame.remove_prefix(std::min(Frame.size(), FramePrefixSize));
  int32_t Id = 0;
  std::from_chars(Frame.data(), Frame.data() + Frame.size(), Id);
  return Id;
}

// The innermost collector of this thread, if any.
thread_local TQorPacedTickets* CollectingTickets = nullptr;

}  // namespace

TQorPacedTickets::TQorPacedTickets() : FOuter(CollectingTickets) { CollectingTickets = this; }

TQorPacedTickets::~TQorPacedTickets() { CollectingTickets = FOuter; }

void TQorSocket::SetRequestPacing(bool On, const TQorPacingLimits& Limits) {
  if (On) {
    TLock Lock(*this);
    if (FPacing) {
      // What waits keeps its place; the new limits hold from now on.
      FPacing->Pacer.SetLimits(Limits);
      WakePacing();
      return;
    }
    auto Pacing = std::make_unique<TQorPacing>(Limits);
    Pacing->Thread = std::thread(&TQorSocket::RunPacing, this, Pacing.get());
    FPacing = std::move(Pacing);
    return;
  }
  const std::unique_ptr<TQorPacing> Old = StopPacing();
  if (!Old) return;
  TLock Lock(*this);
  // What still waits goes out now. (Nothing waits during a handshake: the
  // queue is emptied when a connection ends, and requests made while the
  // next one starts are held as calls.)
  for (TQorRequestPacer::TUnsent& Unsent : Old->Pacer.TakeAll()) {
    if (!FConnecting && FSocket->Active()) {
      SendBytes(Unsent.Frame.data(), Unsent.Frame.size());
    } else {
      ReportError(Unsent.ReportId, ErrNotConnected);
    }
  }
}

std::unique_ptr<TQorPacing> TQorSocket::StopPacing() {
  TLock Lock(*this);
  std::unique_ptr<TQorPacing> Pacing = std::move(FPacing);
  if (!Pacing) return Pacing;
  {
    std::lock_guard<std::mutex> Guard(Pacing->WakeMutex);
    Pacing->Stopped = true;
  }
  Pacing->Wake.notify_all();
  // The thread may be waiting for the lock this thread holds (a host's
  // TQorSocketLock, say).
  TQorUnlocked Unlocked(FAnchor->Lock);
  if (Pacing->Thread.joinable()) Pacing->Thread.join();
  return Pacing;
}

bool TQorSocket::RequestPacing() const {
  TLock Lock(*this);
  return FPacing != nullptr;
}

size_t TQorSocket::PacingQueueLength() const {
  TLock Lock(*this);
  return FPacing ? FPacing->Pacer.Length() : 0;
}

uint64_t TQorSocket::LastPacedTicket() const {
  TLock Lock(*this);
  return FPacing ? FPacing->Pacer.LastQueued() : 0;
}

bool TQorSocket::WithdrawPaced(uint64_t Ticket) {
  TLock Lock(*this);
  return FPacing && FPacing->Pacer.Withdraw(Ticket);
}

void TQorSocket::SetKeepPacedRequestsOnDrop(bool Keep) {
  TLock Lock(*this);
  FKeepPacedOnDrop = Keep;
  if (Keep || FKeptPacedVersion == 0) return;
  // Kept for a connection that is not ready yet: nobody will send it now.
  FKeptPacedVersion = 0;
  RefusePacedRequests();
}

void TQorSocket::SetPacingClock(TQorTickSource Clock) {
  TLock Lock(*this);
  FPacingClock = Clock ? std::move(Clock) : TQorTickSource(TickCount64);
}

bool TQorSocket::EndedByHost() const {
  TLock Lock(*this);
  return FEndedByHost;
}

void TQorSocket::PaceOutStream(int32_t ReportId, int32_t RequestId,
                               const TQorHistoricalIdentity* Historical) {
  const std::string_view Frame(FOutStream.Data(), FOutStream.Position());
  const TQorPacedMessage Message{FrameMessageId(Frame, FOutStream.LengthPrefixed()), RequestId,
                                 ReportId, Historical};
  const int64_t Now = static_cast<int64_t>(FPacingClock());
  // Nothing goes out before the start-API message.
  const TQorRequestPacer::TVerdict Verdict =
      FPacing->Pacer.Offer(Now, Frame, Message, !FConnecting);
  if (Verdict == TQorRequestPacer::TVerdict::SendNow) {
    TransmitOutStream();
    return;
  }
  FOutStream.Clear();
  if (Verdict != TQorRequestPacer::TVerdict::Queued) return;
  if (CollectingTickets) CollectingTickets->Tickets.push_back(FPacing->Pacer.LastQueued());
  WakePacing();
}

void TQorSocket::WakePacing() {
  if (!FPacing) return;
  {
    std::lock_guard<std::mutex> Guard(FPacing->WakeMutex);
    FPacing->Woken = true;
  }
  FPacing->Wake.notify_all();
}

int64_t TQorSocket::ReleasePaced(const TQorPacing& Pacing) {
  if (FPacing.get() != &Pacing || FConnecting || !FSocket->Active() || !FPacedSendFailure.empty())
    return -1;
  TQorRequestPacer& Pacer = FPacing->Pacer;
  const int64_t Now = static_cast<int64_t>(FPacingClock());
  Pacer.ReleaseDue(Now, [&](std::string_view Frame) {
    const int32_t Failure = FSocket->SendAll(Frame.data(), Frame.size(), FSendTimeout);
    if (Failure == 0) return true;
    // ECANCELED: the host is ending the connection from another thread.
    if (Failure != ECANCELED) {
      // Host code runs only on the thread that processes input: the
      // connection is shut down here, and its reader reports the end.
      FPacedSendFailure = Failure == ETIMEDOUT
                              ? "the peer read nothing for " + std::to_string(FSendTimeout) + " ms"
                              : TQorTCPClient::ErrorText(Failure);
      FSocket->ShutDown();
    }
    return false;
  });
  if (Pacer.Length() == 0 || !FPacedSendFailure.empty()) return -1;
  return std::max<int64_t>(0, Pacer.NextDue(Now) - Now);
}

void TQorSocket::RunPacing(TQorPacing* Pacing) {
  std::unique_lock<std::mutex> Wait(Pacing->WakeMutex);
  while (!Pacing->Stopped) {
    Pacing->Woken = false;
    Wait.unlock();
    int64_t DueInMs;
    {
      TLock Lock(*this);
      DueInMs = ReleasePaced(*Pacing);
    }
    Wait.lock();
    // Also with nothing due, the wait is bounded.
    const int64_t SleepMs =
        DueInMs < 0 ? LongestPacingSleepMs : std::clamp<int64_t>(DueInMs, 1, LongestPacingSleepMs);
    Pacing->Wake.wait_for(Wait, std::chrono::milliseconds(SleepMs),
                          [&] { return Pacing->Stopped || Pacing->Woken; });
  }
}

void TQorSocket::RefusePacedRequests() {
  if (!FPacing) return;
  for (const TQorRequestPacer::TUnsent& Unsent : FPacing->Pacer.TakeAll())
    ReportError(Unsent.ReportId, ErrNotConnected);
}

}  // namespace qor
