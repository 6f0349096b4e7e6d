#include "demo/command_channel.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <system_error>

namespace qordemo {

namespace {

constexpr char SocketName[] = "qordemo.sock";

// Marks a peer whose lines are being run, so that a handler spinning an
// event loop does not start a second reader on the same peer: answers must
// leave in the order of their lines.
constexpr char ReadingProperty[] = "qordemoReading";

// A peer's read buffer never grows past this; a peer that sends more without
// a line end is cut off long before.
constexpr qint64 PeerReadBuffer = 4096;

QString SystemError(int Errno) { return QString::fromLocal8Bit(std::strerror(Errno)); }

// Printable ASCII as is, anything else as \xHH, so a log line never carries
// raw bytes from a peer.
QString EscapedForLog(std::string_view Bytes) {
  QString Out;
  const size_t Shown = std::min<size_t>(Bytes.size(), MaxCommandLine);
  for (size_t I = 0; I < Shown; ++I) {
    const auto Byte = static_cast<unsigned char>(Bytes[I]);
    if (Byte >= 0x20 && Byte < 0x7f && Byte != '\\')
      Out += QLatin1Char(static_cast<char>(Byte));
    else
      Out += QStringLiteral("\\x%1").arg(Byte, 2, 16, QLatin1Char('0'));
  }
  if (Shown < Bytes.size()) Out += QStringLiteral("...");
  return Out;
}

std::optional<int32_t> ParseDecimal(std::string_view Text) {
  // from_chars takes a leading '-' but no '+' and no blanks: exactly the form
  // accepted here, independent of the locale.
  int32_t Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [Stop, Error] = std::from_chars(Text.data(), End, Value, 10);
  if (Text.empty() || Error != std::errc{} || Stop != End) return std::nullopt;
  return Value;
}

// The channel's directory must keep everybody else out: otherwise another
// user could replace the socket file with one of their own.
bool IsPrivateDirectory(const QByteArray& Dir, QString* Why) {
  struct stat Info {};
  if (::lstat(Dir.constData(), &Info) != 0) {
    *Why = QStringLiteral("cannot examine %1: %2").arg(QFile::decodeName(Dir), SystemError(errno));
    return false;
  }
  const QString Name = QFile::decodeName(Dir);
  if (S_ISLNK(Info.st_mode)) {
    *Why = QStringLiteral("%1 is a symbolic link").arg(Name);
    return false;
  }
  if (!S_ISDIR(Info.st_mode)) {
    *Why = QStringLiteral("%1 is not a directory").arg(Name);
    return false;
  }
  if (Info.st_uid != ::getuid()) {
    *Why = QStringLiteral("%1 belongs to user %2").arg(Name).arg(Info.st_uid);
    return false;
  }
  if ((Info.st_mode & 077) != 0) {
    *Why = QStringLiteral("%1 is open to group or others (mode %2)")
               .arg(Name)
               .arg(Info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return false;
  }
  return true;
}

enum class TSocketFile { Absent, Stale, Live };

// Tells a socket file of a running instance from one left by an ended one by
// connecting to it. The probe never waits: a full backlog counts as live.
std::optional<TSocketFile> ProbeSocketFile(const QByteArray& Path, QString* Why) {
  struct stat Info {};
  if (::lstat(Path.constData(), &Info) != 0) {
    if (errno == ENOENT) return TSocketFile::Absent;
    *Why = QStringLiteral("cannot examine the socket file: %1").arg(SystemError(errno));
    return std::nullopt;
  }
  if (!S_ISSOCK(Info.st_mode)) {
    *Why = QStringLiteral("%1 exists and is not a socket").arg(QFile::decodeName(Path));
    return std::nullopt;
  }
  const int Probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Probe < 0) {
    *Why = QStringLiteral("cannot probe the socket file: %1").arg(SystemError(errno));
    return std::nullopt;
  }
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Path.constData(), static_cast<size_t>(Path.size()));
  const int Result = ::connect(Probe, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
  const int Error = Result == 0 ? 0 : errno;
  ::close(Probe);
  if (Result == 0 || Error == EAGAIN || Error == EINPROGRESS) return TSocketFile::Live;
  if (Error == ECONNREFUSED) return TSocketFile::Stale;
  if (Error == ENOENT) return TSocketFile::Absent;
  *Why = QStringLiteral("cannot probe the socket file: %1").arg(SystemError(Error));
  return std::nullopt;
}

std::optional<uid_t> PeerUid(qintptr Descriptor) {
#if defined(SO_PEERCRED)
  ucred Credentials{};
  socklen_t Size = sizeof(Credentials);
  if (::getsockopt(static_cast<int>(Descriptor), SOL_SOCKET, SO_PEERCRED, &Credentials, &Size) !=
          0 ||
      Size != sizeof(Credentials))
    return std::nullopt;
  return Credentials.uid;
#else
  uid_t Uid = 0;
  gid_t Gid = 0;
  if (::getpeereid(static_cast<int>(Descriptor), &Uid, &Gid) != 0) return std::nullopt;
  return Uid;
#endif
}

QByteArray ErrorAnswer(const QString& Why) { return "error: " + Why.toUtf8() + '\n'; }

}  // namespace

std::optional<TChannelCommand> ParseCommandLine(std::string_view Line, QString* Why) {
  QString Ignored;
  if (!Why) Why = &Ignored;
  if (Line.empty()) {
    *Why = QStringLiteral("empty line");
    return std::nullopt;
  }
  if (Line.size() > static_cast<size_t>(MaxCommandLine)) {
    *Why = QStringLiteral("line longer than %1 bytes").arg(MaxCommandLine);
    return std::nullopt;
  }
  for (const char Char : Line) {
    const auto Byte = static_cast<unsigned char>(Char);
    if (Byte < 0x20 || Byte >= 0x7f) {
      *Why = QStringLiteral("binary byte in line");
      return std::nullopt;
    }
  }
  const size_t Blank = Line.find(' ');
  if (Blank == std::string_view::npos) {
    *Why = QStringLiteral("expected CODE PARAM");
    return std::nullopt;
  }
  const std::optional<int32_t> Code = ParseDecimal(Line.substr(0, Blank));
  const std::optional<int32_t> Param = ParseDecimal(Line.substr(Blank + 1));
  if (!Code || !Param) {
    *Why = QStringLiteral("expected two decimal 32-bit integers separated by one blank");
    return std::nullopt;
  }
  return TChannelCommand{*Code, *Param};
}

QString DefaultChannelPath(QString* Failure) {
  QString Ignored;
  if (!Failure) Failure = &Ignored;
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!Runtime.isEmpty()) {
    QString Why;
    if (Runtime.startsWith('/') && IsPrivateDirectory(Runtime, &Why))
      return QFile::decodeName(Runtime) + '/' + QLatin1String(SocketName);
    qWarning().noquote() << "qordemo channel: XDG_RUNTIME_DIR not used:"
                         << (Why.isEmpty() ? QStringLiteral("not an absolute path") : Why);
  }
  const QString Dir = QDir::tempPath() + QStringLiteral("/qordemo-") + QString::number(::getuid());
  const QByteArray EncodedDir = QFile::encodeName(Dir);
  if (::mkdir(EncodedDir.constData(), 0700) != 0 && errno != EEXIST) {
    *Failure = QStringLiteral("cannot create %1: %2").arg(Dir, SystemError(errno));
    return {};
  }
  // Checked even when just made: another user may have made it first.
  if (!IsPrivateDirectory(EncodedDir, Failure)) return {};
  return Dir + '/' + QLatin1String(SocketName);
}

TCommandChannel::TCommandChannel(THandler Handler, QObject* Parent)
    : QObject(Parent), FHandler(std::move(Handler)), FAllowedUid(::getuid()) {}

TCommandChannel::~TCommandChannel() { Close(); }

void TCommandChannel::SetPeerLimits(int MaxPeers, std::chrono::milliseconds IdleLimit) {
  FMaxPeers = std::max(MaxPeers, 1);
  FIdleLimit = std::max(IdleLimit, std::chrono::milliseconds(1));
}

void TCommandChannel::Close() {
  delete FAcceptNotifier;
  FAcceptNotifier = nullptr;
  if (FListener < 0) return;
  ::close(FListener);
  FListener = -1;
  // Another instance may have replaced the file meanwhile: only ours goes.
  struct stat Info {};
  const QByteArray Encoded = QFile::encodeName(FPath);
  if (::lstat(Encoded.constData(), &Info) == 0 && Info.st_dev == FFileDevice &&
      Info.st_ino == FFileInode)
    ::unlink(Encoded.constData());
  FPath.clear();
}

bool TCommandChannel::Listen(const QString& Path, QString* Failure) {
  QString Ignored;
  if (!Failure) Failure = &Ignored;
  Close();
  if (!Path.startsWith('/')) {
    *Failure = QStringLiteral("the channel path must be absolute");
    return false;
  }
  const QByteArray Encoded = QFile::encodeName(Path);
  if (static_cast<size_t>(Encoded.size()) >= sizeof(sockaddr_un::sun_path)) {
    *Failure = QStringLiteral("the channel path is longer than a socket address allows");
    return false;
  }
  if (!IsPrivateDirectory(QFile::encodeName(QFileInfo(Path).absolutePath()), Failure)) return false;
  const std::optional<TSocketFile> Existing = ProbeSocketFile(Encoded, Failure);
  if (!Existing) return false;
  if (*Existing == TSocketFile::Live) {
    *Failure = QStringLiteral("another instance is listening at %1").arg(Path);
    return false;
  }
  if (*Existing == TSocketFile::Stale && ::unlink(Encoded.constData()) != 0 && errno != ENOENT) {
    *Failure = QStringLiteral("cannot remove the stale socket file: %1").arg(SystemError(errno));
    return false;
  }
  // A listener of our own rather than QLocalServer's: that one closes itself
  // and deletes the socket file at the first failed accept. A plain bind
  // fails on any existing file; the directory keeps others out until the
  // chmod below.
  const int Listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Listener < 0) {
    *Failure = QStringLiteral("cannot make a socket: %1").arg(SystemError(errno));
    return false;
  }
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::memcpy(Address.sun_path, Encoded.constData(), static_cast<size_t>(Encoded.size()));
  struct stat Info {};
  const char* Step = nullptr;
  if (::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) != 0)
    Step = "bind";
  else if (::chmod(Encoded.constData(), 0600) != 0)
    Step = "restrict";
  else if (::lstat(Encoded.constData(), &Info) != 0)
    Step = "examine";
  else if (::listen(Listener, SOMAXCONN) != 0)
    Step = "listen on";
  if (Step) {
    const int Error = errno;
    ::close(Listener);
    if (std::strcmp(Step, "bind") != 0) ::unlink(Encoded.constData());
    *Failure = QStringLiteral("cannot %1 the socket file %2: %3")
                   .arg(QLatin1String(Step), Path, SystemError(Error));
    return false;
  }
  FListener = Listener;
  FPath = Path;
  FFileDevice = Info.st_dev;
  FFileInode = Info.st_ino;
  FAcceptPaused = false;
  FAcceptNotifier = new QSocketNotifier(Listener, QSocketNotifier::Read, this);
  connect(FAcceptNotifier, &QSocketNotifier::activated, this, &TCommandChannel::Accept);
  return true;
}

void TCommandChannel::Accept() {
  while (FListener >= 0) {
    const int Connection = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (Connection < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      PauseAccepting(errno);
      return;
    }
    FAcceptPaused = false;
    auto* Peer = new QLocalSocket(this);
    if (!Peer->setSocketDescriptor(Connection)) {
      qWarning().noquote() << "qordemo channel: cannot serve a connection:" << Peer->errorString();
      ::close(Connection);
      delete Peer;
      continue;
    }
    connect(Peer, &QLocalSocket::disconnected, Peer, &QObject::deleteLater);
    const std::optional<uid_t> Uid = PeerUid(Connection);
    if (!Uid || *Uid != FAllowedUid) {
      qWarning().noquote() << "qordemo channel: refused a peer of user"
                           << (Uid ? QString::number(*Uid) : QStringLiteral("unknown"));
      Peer->write("refused\n");
      Peer->disconnectFromServer();
      continue;
    }
    if (FPeerCount >= FMaxPeers) {
      qWarning().noquote() << "qordemo channel: refused a connection: already" << FPeerCount
                           << "connections";
      Peer->write(ErrorAnswer(QStringLiteral("too many connections")));
      Peer->disconnectFromServer();
      continue;
    }
    Serve(Peer);
  }
}

// Out of descriptors (or memory): the pending connections wait in the
// listen queue, and accepting starts again a second later; logged once per
// episode, so a flood cannot fill the log either.
void TCommandChannel::PauseAccepting(int Errno) {
  if (!FAcceptPaused)
    qWarning().noquote() << "qordemo channel: cannot accept a connection:" << SystemError(Errno)
                         << "- trying again in 1 s";
  FAcceptPaused = true;
  FAcceptNotifier->setEnabled(false);
  QTimer::singleShot(std::chrono::seconds(1), this, [this, Notifier = QPointer(FAcceptNotifier)] {
    if (!Notifier || Notifier != FAcceptNotifier) return;  // closed or listening anew meanwhile
    Notifier->setEnabled(true);
    Accept();
  });
}

void TCommandChannel::Serve(QLocalSocket* Peer) {
  ++FPeerCount;
  connect(Peer, &QObject::destroyed, this, [this] { --FPeerCount; });
  auto* Idle = new QTimer(Peer);
  Idle->setSingleShot(true);
  Idle->setInterval(FIdleLimit);
  connect(Idle, &QTimer::timeout, Peer, [Peer, Limit = FIdleLimit] {
    const QString Why = QStringLiteral("idle for %1 ms").arg(Limit.count());
    qWarning().noquote() << "qordemo channel: closed a connection:" << Why;
    Peer->write(ErrorAnswer(Why));
    Peer->disconnectFromServer();
  });
  Idle->start();
  Peer->setReadBufferSize(PeerReadBuffer);
  connect(Peer, &QLocalSocket::readyRead, this, [this, Peer, Idle] {
    Idle->start();
    ReadFrom(Peer);
  });
  if (Peer->bytesAvailable() > 0) ReadFrom(Peer);
}

// Runs every complete line the peer has sent. A malformed or binary line gets
// an error answer and the peer may go on; a line over MaxCommandLine bytes
// gets an error answer and the connection is closed, since nothing past it
// can be trusted to start a line and it must not be buffered.
void TCommandChannel::ReadFrom(QLocalSocket* Peer) {
  if (Peer->property(ReadingProperty).toBool()) return;  // the running reader takes it up
  Peer->setProperty(ReadingProperty, true);
  const QPointer<QLocalSocket> Guard(Peer);
  while (Guard && Guard->state() == QLocalSocket::ConnectedState && Guard->bytesAvailable() > 0) {
    // The longest acceptable line with its "\r\n" fits into this head.
    const QByteArray Head = Guard->peek(MaxCommandLine + 2);
    const qsizetype End = Head.indexOf('\n');
    if (End < 0 && Head.size() <= MaxCommandLine + 1) break;  // the rest of the line is to come
    QByteArray Line = End < 0 ? Head : Guard->read(End + 1).chopped(1);
    if (End >= 0 && Line.endsWith('\r')) Line.chop(1);
    const std::string_view View(Line.constData(), static_cast<size_t>(Line.size()));
    if (End < 0 || Line.size() > MaxCommandLine) {
      const QString Why = QStringLiteral("line longer than %1 bytes").arg(MaxCommandLine);
      qWarning().noquote() << "qordemo channel: dropped a line and the connection:" << Why;
      Guard->write(ErrorAnswer(Why));
      Guard->disconnectFromServer();
      break;
    }
    QString Why;
    const std::optional<TChannelCommand> Command = ParseCommandLine(View, &Why);
    if (!Command) {
      qWarning().noquote() << "qordemo channel: dropped a line of" << Line.size() << "bytes:" << Why
                           << '[' + EscapedForLog(View) + ']';
      Guard->write(ErrorAnswer(Why));
      continue;
    }
    bool Done = false;
    try {
      Done = FHandler && FHandler(*Command);
    } catch (...) {
      // The handler runs on the GUI's event loop: nothing may escape into it.
      qWarning().noquote() << "qordemo channel: command" << Command->Code << "failed";
      if (Guard) Guard->write(ErrorAnswer(QStringLiteral("command failed")));
      continue;
    }
    if (Guard) Guard->write(Done ? "done\n" : "ignored\n");
  }
  if (Guard) Guard->setProperty(ReadingProperty, false);
}

int SendCommand(const QString& Path, int32_t Code, int32_t Param, QString* Reply,
                std::chrono::milliseconds Timeout) {
  QString Ignored;
  if (!Reply) Reply = &Ignored;
  const QDeadlineTimer Deadline(std::max(Timeout, std::chrono::milliseconds(0)));
  const auto Remaining = [&Deadline] {
    return static_cast<int>(std::clamp<qint64>(Deadline.remainingTime(), 0, INT_MAX));
  };
  QLocalSocket Socket;
  Socket.connectToServer(Path);
  if (!Socket.waitForConnected(Remaining())) {
    *Reply = QStringLiteral("no channel at %1: %2").arg(Path, Socket.errorString());
    return 3;
  }
  Socket.write(QByteArray::number(Code) + ' ' + QByteArray::number(Param) + '\n');
  Socket.waitForBytesWritten(Remaining());
  while (!Socket.canReadLine() && !Deadline.hasExpired())
    if (!Socket.waitForReadyRead(Remaining())) break;
  if (!Socket.canReadLine()) {
    *Reply = QStringLiteral("no answer from %1").arg(Path);
    return 3;
  }
  const QByteArray Answer = Socket.readLine(256).trimmed();
  *Reply = QString::fromUtf8(Answer);
  Socket.disconnectFromServer();
  return Answer == "done" ? 0 : 1;
}

}  // namespace qordemo
