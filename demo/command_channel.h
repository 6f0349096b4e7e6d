// The demo's local command channel: other programs of the same user drive
// the main window with one text line per command ("1 0", "3 -1", "4 17":
// a command code and one integer parameter). It listens on a Unix domain
// socket in a directory only the user can enter, with socket mode 0600, and
// refuses any peer whose credentials name another user. Each line gets an
// answer line: "done", "ignored" or "error: <reason>". A malformed, overlong
// or binary line is dropped and logged to standard error, never acted on; a
// line over MaxCommandLine bytes also ends the connection. At most
// MaxPeers connections are served at once (one more gets "error: too many
// connections" and is closed), and a connection that sends nothing for
// IdleLimit is closed, so idle peers cannot use up the process's
// descriptors. A failed accept (the descriptor limit reached) is logged and
// tried again a second later; the listener and its socket file stay.
// Everything runs on the event loop: nothing blocks the GUI.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class QLocalSocket;
class QSocketNotifier;

namespace qordemo {

struct TChannelCommand {
  int32_t Code = 0;
  int32_t Param = 0;
};

// The longest line accepted, without its line end.
inline constexpr int MaxCommandLine = 64;

// Reads one line (without its line end): two decimal integers separated by
// one blank. Anything else gives nothing, with the reason in Why.
std::optional<TChannelCommand> ParseCommandLine(std::string_view Line, QString* Why);

// $XDG_RUNTIME_DIR/qordemo.sock, else qordemo.sock in a directory of the
// user's own under the temp folder (created with mode 0700; refused when it
// exists with another owner, other modes or as a symbolic link). Empty with
// the reason in Failure when no safe place exists.
QString DefaultChannelPath(QString* Failure);

class TCommandChannel : public QObject {
  Q_OBJECT

 public:
  // Runs a command; true when it was acted on, false when ignored.
  using THandler = std::function<bool(const TChannelCommand& Command)>;

  explicit TCommandChannel(THandler Handler, QObject* Parent = nullptr);
  ~TCommandChannel() override;

  // Listens at Path (its directory must exist and be the user's own). A
  // stale socket file of an ended instance is replaced; a live one is not.
  // The socket file is removed when the channel ends, if it is still ours.
  bool Listen(const QString& Path, QString* Failure);
  QString Path() const { return FPath; }

  // How many connections are served at once, and how long one may stay
  // silent. Apply to connections accepted afterwards.
  static constexpr int DefaultMaxPeers = 16;
  static constexpr std::chrono::milliseconds DefaultIdleLimit = std::chrono::seconds(60);
  void SetPeerLimits(int MaxPeers, std::chrono::milliseconds IdleLimit);
  int PeerCount() const { return FPeerCount; }

  // The user id a peer must have; the process's own by default. Tests set
  // another to see a peer refused.
  void SetAllowedUid(uid_t Uid) { FAllowedUid = Uid; }

 private:
  void Accept();
  void PauseAccepting(int Errno);
  void Serve(QLocalSocket* Peer);
  void ReadFrom(QLocalSocket* Peer);
  void Close();

  THandler FHandler;
  uid_t FAllowedUid;
  QString FPath;
  int FListener = -1;
  QSocketNotifier* FAcceptNotifier = nullptr;
  // The socket file this channel made, to remove it only if still the same.
  dev_t FFileDevice = 0;
  ino_t FFileInode = 0;
  bool FAcceptPaused = false;
  int FMaxPeers = DefaultMaxPeers;
  std::chrono::milliseconds FIdleLimit = DefaultIdleLimit;
  int FPeerCount = 0;
};

// The client side (qordemo --send CODE PARAM): sends one command line to
// the channel at Path and waits, at most Timeout in all, for the answer
// line. Returns 0 when the command was acted on, 1 when ignored or refused,
// 3 when no channel answered; Reply gets the answer or the failure.
int SendCommand(const QString& Path, int32_t Code, int32_t Param, QString* Reply,
                std::chrono::milliseconds Timeout = std::chrono::seconds(5));

}  // namespace qordemo
