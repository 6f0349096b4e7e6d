// The demo's command channel over real Unix domain sockets in private
// temporary directories: line parsing, answers, dropped lines, the socket
// file's place and mode, peer credentials and the command-line client.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "demo/command_channel.h"

using namespace qordemo;

namespace {

constexpr int Bound = 10000;  // ms; generous for a loaded machine under sanitizers

QMutex LogMutex;
QStringList Log;

void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& Message) {
  const QMutexLocker Lock(&LogMutex);
  Log << Message;
}

QStringList CapturedLog() {
  const QMutexLocker Lock(&LogMutex);
  return Log;
}

mode_t ModeOf(const QString& Path) {
  struct stat Info {};
  if (::lstat(QFile::encodeName(Path).constData(), &Info) != 0) return 0;
  return Info.st_mode;
}

// A socket file as an instance that ended without cleaning up leaves it:
// bound, then closed, so that a connect is refused.
bool MakeStaleSocketFile(const QString& Path) {
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (Fd < 0) return false;
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const QByteArray Encoded = QFile::encodeName(Path);
  std::memcpy(Address.sun_path, Encoded.constData(), static_cast<size_t>(Encoded.size()));
  const bool Done = ::bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0;
  ::close(Fd);
  return Done;
}

// A client that collects whatever the channel answers.
class TClient {
 public:
  explicit TClient(const QString& Path) {
    QObject::connect(&FSocket, &QLocalSocket::readyRead,
                     [this] { FReceived += FSocket.readAll(); });
    FSocket.connectToServer(Path);
  }
  bool Connected() { return FSocket.waitForConnected(Bound); }
  void Send(const QByteArray& Bytes) {
    FSocket.write(Bytes);
    FSocket.flush();
  }
  QByteArray Received() const { return FReceived; }
  bool Closed() const { return FSocket.state() == QLocalSocket::UnconnectedState; }

 private:
  QLocalSocket FSocket;
  QByteArray FReceived;
};

// A channel in a private directory that records the commands it runs and
// ignores code 3.
struct TChannelFixture {
  QTemporaryDir Dir;
  QStringList Seen;
  TCommandChannel Channel{[this](const TChannelCommand& Command) {
    Seen << QStringLiteral("%1 %2").arg(Command.Code).arg(Command.Param);
    return Command.Code != 3;
  }};
  QString SocketPath() const { return Dir.filePath(QStringLiteral("c.sock")); }
};

struct TSendResult {
  std::atomic<bool> Finished{false};
  int Code = -1;
  QString Reply;
};

// SendCommand blocks its thread; the channel answers on this thread's event
// loop, so the client runs on its own thread while the test waits. Detached,
// so that a client that never returns fails the wait instead of hanging.
std::shared_ptr<TSendResult> SendInBackground(const QString& Path, int32_t Code, int32_t Param,
                                              std::chrono::milliseconds Timeout) {
  auto Result = std::make_shared<TSendResult>();
  std::thread([Result, Path, Code, Param, Timeout] {
    Result->Code = SendCommand(Path, Code, Param, &Result->Reply, Timeout);
    Result->Finished = true;
  }).detach();
  return Result;
}

}  // namespace

class Ttest_command_channel : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Log.clear();
    FPreviousHandler = qInstallMessageHandler(CaptureMessage);
    FRuntimeDir = qgetenv("XDG_RUNTIME_DIR");
    FHadRuntimeDir = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    FTempDir = qgetenv("TMPDIR");
    FHadTempDir = qEnvironmentVariableIsSet("TMPDIR");
  }

  void cleanup() {
    qInstallMessageHandler(FPreviousHandler);
    if (FHadRuntimeDir)
      qputenv("XDG_RUNTIME_DIR", FRuntimeDir);
    else
      qunsetenv("XDG_RUNTIME_DIR");
    if (FHadTempDir)
      qputenv("TMPDIR", FTempDir);
    else
      qunsetenv("TMPDIR");
  }

  void ParseCommandLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("param");
    QTest::newRow("zero") << QByteArray("1 0") << true << 1 << 0;
    QTest::newRow("negative") << QByteArray("3 -1") << true << 3 << -1;
    QTest::newRow("positive") << QByteArray("4 17") << true << 4 << 17;
    QTest::newRow("largest") << QByteArray("4 2147483647") << true << 4 << 2147483647;
    QTest::newRow("smallest") << QByteArray("-2147483648 -2147483648") << true << INT32_MIN
                              << INT32_MIN;
    QTest::newRow("longest") << "1 " + QByteArray(MaxCommandLine - 2, '0') << true << 1 << 0;
    QTest::newRow("one too long") << "1 " + QByteArray(MaxCommandLine - 1, '0') << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    QTest::newRow("one number") << QByteArray("1") << false << 0 << 0;
    QTest::newRow("two blanks") << QByteArray("1  0") << false << 0 << 0;
    QTest::newRow("leading blank") << QByteArray(" 1 0") << false << 0 << 0;
    QTest::newRow("trailing blank") << QByteArray("1 0 ") << false << 0 << 0;
    QTest::newRow("three numbers") << QByteArray("1 0 2") << false << 0 << 0;
    QTest::newRow("letter code") << QByteArray("x 1") << false << 0 << 0;
    QTest::newRow("letter param") << QByteArray("1 x") << false << 0 << 0;
    QTest::newRow("trailing junk") << QByteArray("1 0x") << false << 0 << 0;
    QTest::newRow("plus sign") << QByteArray("+1 0") << false << 0 << 0;
    QTest::newRow("lone minus") << QByteArray("1 -") << false << 0 << 0;
    QTest::newRow("overflow") << QByteArray("1 99999999999") << false << 0 << 0;
    QTest::newRow("just past largest") << QByteArray("1 2147483648") << false << 0 << 0;
    QTest::newRow("tab") << QByteArray("1\t0") << false << 0 << 0;
    QTest::newRow("carriage return") << QByteArray("1 0\r") << false << 0 << 0;
    QTest::newRow("nul") << QByteArray("1\0 0", 4) << false << 0 << 0;
    QTest::newRow("delete") << QByteArray("1 0\x7f") << false << 0 << 0;
    QTest::newRow("high byte") << QByteArray("1 \xc3\xa9") << false << 0 << 0;
  }

  void ParseCommandLine() {
    QFETCH(QByteArray, line);
    QFETCH(bool, parses);
    QString Why;
    const auto Command =
        qordemo::ParseCommandLine(std::string_view(line.constData(), line.size()), &Why);
    QCOMPARE(Command.has_value(), parses);
    QCOMPARE(Why.isEmpty(), parses);
    if (parses) {
      QTEST(Command->Code, "code");
      QTEST(Command->Param, "param");
    }
  }

  void ServesLinesInOrder_data() {
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::newRow("one write") << QList<QByteArray>{"1 0\n3 -1\n4 17\n"};
    QTest::newRow("split inside lines") << QList<QByteArray>{"1 0\n3 -", "1\n4", " 17\n"};
    QTest::newRow("crlf") << QList<QByteArray>{"1 0\r\n3 -1\r", "\n4 17\r\n"};
    QList<QByteArray> Bytes;
    for (const char Byte : QByteArray("1 0\n3 -1\n4 17\n")) Bytes << QByteArray(1, Byte);
    QTest::newRow("byte by byte") << Bytes;
  }

  void ServesLinesInOrder() {
    QFETCH(QList<QByteArray>, writes);
    TChannelFixture Fixture;
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    QCOMPARE(Fixture.Channel.Path(), Fixture.SocketPath());
    TClient Client(Fixture.SocketPath());
    QVERIFY(Client.Connected());
    qsizetype LinesSent = 0;
    for (const QByteArray& Write : writes) {
      Client.Send(Write);
      LinesSent += Write.count('\n');
      // Waiting for the lines completed so far makes the server see the
      // following parts in later reads.
      QTRY_COMPARE_WITH_TIMEOUT(Fixture.Seen.size(), LinesSent, Bound);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Client.Received(), QByteArray("done\nignored\ndone\n"), Bound);
    QCOMPARE(Fixture.Seen, QStringList({"1 0", "3 -1", "4 17"}));
    QVERIFY(!Client.Closed());
  }

  void DropsBadLines_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("binary") << QByteArray("\x01\x1b[2J\xff 1\n") << QByteArray("error: binary")
                            << false;
    QTest::newRow("nul") << QByteArray("1\0 0\n", 5) << QByteArray("error: binary") << false;
    QTest::newRow("malformed") << QByteArray("1 x\n") << QByteArray("error: expected") << false;
    QTest::newRow("empty") << QByteArray("\r\n") << QByteArray("error: empty") << false;
    // Would be a valid command but for its length.
    QTest::newRow("overlong") << "1 " + QByteArray(100, '0') + '\n'
                              << QByteArray("error: line longer") << true;
    QTest::newRow("flood without line end")
        << QByteArray(16 * 1024, '1') << QByteArray("error: line longer") << true;
  }

  void DropsBadLines() {
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, answer);
    QFETCH(bool, closes);
    TChannelFixture Fixture;
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    auto Client = std::make_unique<TClient>(Fixture.SocketPath());
    QVERIFY(Client->Connected());
    Client->Send(payload);
    QTRY_VERIFY_WITH_TIMEOUT(Client->Received().endsWith('\n'), Bound);
    QVERIFY2(Client->Received().startsWith(answer), Client->Received().constData());
    QCOMPARE(Client->Received().count('\n'), 1);
    if (closes) {
      QTRY_VERIFY_WITH_TIMEOUT(Client->Closed(), Bound);
      Client = std::make_unique<TClient>(Fixture.SocketPath());
      QVERIFY(Client->Connected());
    }
    QVERIFY(!Client->Closed());
    const QByteArray Before = Client->Received();
    Client->Send("4 17\n");
    QTRY_COMPARE_WITH_TIMEOUT(Client->Received(), Before + "done\n", Bound);
    QCOMPARE(Fixture.Seen, QStringList{"4 17"});
    // Logged, and without the peer's raw bytes.
    const QString Logged = CapturedLog().join('\n');
    QVERIFY2(Logged.contains(QStringLiteral("dropped")), qPrintable(Logged));
    for (const QChar Char : Logged)
      QVERIFY2(Char == '\n' || (Char >= ' ' && Char.unicode() < 0x7f), qPrintable(Logged));
  }

  void ListensAtItsSocketFile_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("listens");
    QTest::addColumn<QString>("failure");
    QTest::newRow("nothing there") << "nothing" << true << QString();
    QTest::newRow("stale socket file") << "stale" << true << QString();
    QTest::newRow("live channel") << "live" << false << "another instance";
    QTest::newRow("regular file") << "file" << false << "not a socket";
    QTest::newRow("directory open to others") << "open dir" << false << "group or others";
  }

  void ListensAtItsSocketFile() {
    QFETCH(QString, before);
    QFETCH(bool, listens);
    QFETCH(QString, failure);
    TChannelFixture Fixture;
    TChannelFixture Other;
    QString Failure;
    QVERIFY((ModeOf(Fixture.Dir.path()) & 0777) == 0700);
    if (before == "stale") QVERIFY(MakeStaleSocketFile(Fixture.SocketPath()));
    if (before == "live") QVERIFY(Other.Channel.Listen(Fixture.SocketPath(), &Failure));
    if (before == "file") {
      QFile File(Fixture.SocketPath());
      QVERIFY(File.open(QIODevice::WriteOnly));
    }
    if (before == "open dir") QVERIFY(::chmod(QFile::encodeName(Fixture.Dir.path()), 0755) == 0);

    QCOMPARE(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), listens);
    QVERIFY2(Failure.contains(failure), qPrintable(Failure));
    if (!listens) {
      QVERIFY(!Failure.isEmpty());
      if (before == "live") {  // the running instance keeps its socket and serves on
        TClient Client(Fixture.SocketPath());
        QVERIFY(Client.Connected());
        Client.Send("1 5\n");
        QTRY_COMPARE_WITH_TIMEOUT(Client.Received(), QByteArray("done\n"), Bound);
        QCOMPARE(Other.Seen, QStringList{"1 5"});
      }
      return;
    }
    const mode_t Mode = ModeOf(Fixture.SocketPath());
    QVERIFY(S_ISSOCK(Mode));
    QCOMPARE(Mode & 07777, mode_t(0600));
    TClient Client(Fixture.SocketPath());
    QVERIFY(Client.Connected());
    Client.Send("1 5\n");
    QTRY_COMPARE_WITH_TIMEOUT(Client.Received(), QByteArray("done\n"), Bound);
    QCOMPARE(Fixture.Seen, QStringList{"1 5"});
  }

  void DefaultChannelPath_data() {
    QTest::addColumn<int>("runtimeMode");  // -1: XDG_RUNTIME_DIR unset
    QTest::addColumn<QString>("tempBefore");
    QTest::addColumn<QString>("expect");  // "runtime", "temp" or the failure
    QTest::newRow("runtime dir") << 0700 << "nothing"
                                 << "runtime";
    QTest::newRow("runtime dir open to others") << 0755 << "nothing"
                                                << "temp";
    QTest::newRow("no runtime dir, new temp dir") << -1 << "nothing"
                                                  << "temp";
    QTest::newRow("no runtime dir, own temp dir") << -1 << "private"
                                                  << "temp";
    QTest::newRow("temp dir open to others") << -1 << "open"
                                             << "group or others";
    QTest::newRow("temp dir is a symbolic link") << -1 << "symlink"
                                                 << "symbolic link";
  }

  void DefaultChannelPath() {
    QFETCH(int, runtimeMode);
    QFETCH(QString, tempBefore);
    QFETCH(QString, expect);
    QTemporaryDir Runtime;
    QTemporaryDir Temp;
    QVERIFY(Runtime.isValid() && Temp.isValid());
    if (runtimeMode < 0) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      QVERIFY(::chmod(QFile::encodeName(Runtime.path()), mode_t(runtimeMode)) == 0);
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
    }
    qputenv("TMPDIR", QFile::encodeName(Temp.path()));
    const QString Own = Temp.filePath(QStringLiteral("qordemo-%1").arg(::getuid()));
    const QByteArray EncodedOwn = QFile::encodeName(Own);
    if (tempBefore == "private") QVERIFY(::mkdir(EncodedOwn, 0700) == 0);
    if (tempBefore == "open") {
      QVERIFY(::mkdir(EncodedOwn, 0700) == 0);
      QVERIFY(::chmod(EncodedOwn, 0755) == 0);
    }
    if (tempBefore == "symlink")
      QVERIFY(::symlink(QFile::encodeName(Runtime.path()), EncodedOwn) == 0);

    QString Failure;
    const QString Path = qordemo::DefaultChannelPath(&Failure);
    if (expect == "runtime") {
      QCOMPARE(Path, Runtime.filePath(QStringLiteral("qordemo.sock")));
    } else if (expect == "temp") {
      QCOMPARE(Path, Own + QStringLiteral("/qordemo.sock"));
      const mode_t Mode = ModeOf(Own);
      QVERIFY(S_ISDIR(Mode));
      QCOMPARE(Mode & 07777, mode_t(0700));
      // The path is good to listen at.
      TCommandChannel Channel([](const TChannelCommand&) { return true; });
      QVERIFY2(Channel.Listen(Path, &Failure), qPrintable(Failure));
    } else {
      QVERIFY2(Path.isEmpty(), qPrintable(Path));
      QVERIFY2(Failure.contains(expect), qPrintable(Failure));
    }
  }

  void RefusesPeerOfAnotherUser() {
    TChannelFixture Fixture;
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    Fixture.Channel.SetAllowedUid(::getuid() + 1);
    TClient Refused(Fixture.SocketPath());
    QVERIFY(Refused.Connected());
    Refused.Send("1 0\n");
    QTRY_VERIFY_WITH_TIMEOUT(Refused.Closed(), Bound);
    QCOMPARE(Refused.Received(), QByteArray("refused\n"));
    QVERIFY(Fixture.Seen.isEmpty());
    QVERIFY(CapturedLog().join('\n').contains(QStringLiteral("refused")));

    // The same peer is served once its user is the allowed one.
    Fixture.Channel.SetAllowedUid(::getuid());
    TClient Allowed(Fixture.SocketPath());
    QVERIFY(Allowed.Connected());
    Allowed.Send("1 0\n");
    QTRY_COMPARE_WITH_TIMEOUT(Allowed.Received(), QByteArray("done\n"), Bound);
    QCOMPARE(Fixture.Seen, QStringList{"1 0"});
  }

  // Past the cap a connection is told why and closed; one that ends makes
  // room for the next.
  void CapsConnections() {
    TChannelFixture Fixture;
    Fixture.Channel.SetPeerLimits(3, std::chrono::minutes(1));
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    std::vector<std::unique_ptr<TClient>> Served;
    for (int I = 0; I < 3; ++I) {
      Served.push_back(std::make_unique<TClient>(Fixture.SocketPath()));
      QVERIFY(Served.back()->Connected());
      Served.back()->Send("1 0\n");
      QTRY_COMPARE_WITH_TIMEOUT(Served.back()->Received(), QByteArray("done\n"), Bound);
    }
    TClient Surplus(Fixture.SocketPath());
    QVERIFY(Surplus.Connected());
    QTRY_VERIFY_WITH_TIMEOUT(Surplus.Closed(), Bound);
    QCOMPARE(Surplus.Received(), QByteArray("error: too many connections\n"));
    QCOMPARE(Fixture.Channel.PeerCount(), 3);

    Served.pop_back();
    QTRY_COMPARE_WITH_TIMEOUT(Fixture.Channel.PeerCount(), 2, Bound);
    TClient Next(Fixture.SocketPath());
    QVERIFY(Next.Connected());
    Next.Send("4 1\n");
    QTRY_COMPARE_WITH_TIMEOUT(Next.Received(), QByteArray("done\n"), Bound);
    QVERIFY(CapturedLog().join('\n').contains(QStringLiteral("already 3 connections")));
  }

  // A connection that stays silent is closed; one that keeps talking is not.
  void ClosesIdleConnections() {
    TChannelFixture Fixture;
    Fixture.Channel.SetPeerLimits(16, std::chrono::milliseconds(1500));
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    TClient Silent(Fixture.SocketPath());
    TClient Talking(Fixture.SocketPath());
    QVERIFY(Silent.Connected());
    QVERIFY(Talking.Connected());
    QByteArray Expected;
    while (!Silent.Closed()) {
      QVERIFY(!Talking.Closed());
      Talking.Send("1 0\n");
      Expected += "done\n";
      QTRY_COMPARE_WITH_TIMEOUT(Talking.Received(), Expected, Bound);
      QTest::qWait(100);  // the talker's pace, not a wait for a result
    }
    QCOMPARE(Silent.Received(), QByteArray("error: idle for 1500 ms\n"));
    QVERIFY(CapturedLog().join('\n').contains(QStringLiteral("idle for 1500 ms")));
  }

  // Out of descriptors, an accept fails: the channel logs it, keeps its
  // socket file and serves the waiting connection once descriptors are back.
  void KeepsListeningWhenAnAcceptFails() {
    TChannelFixture Fixture;
    QString Failure;
    QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    TClient Waiting(Fixture.SocketPath());
    QVERIFY(Waiting.Connected());
    rlimit Before{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &Before) == 0);
    const int LowestFree = ::dup(0);
    QVERIFY(LowestFree >= 0);
    ::close(LowestFree);
    rlimit Exhausted = Before;
    Exhausted.rlim_cur = static_cast<rlim_t>(LowestFree);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &Exhausted) == 0);
    const auto Logged = [] {
      return CapturedLog().join('\n').contains(QStringLiteral("cannot accept a connection"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(Logged(), Bound);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &Before) == 0);
    QVERIFY(S_ISSOCK(ModeOf(Fixture.SocketPath())));
    Waiting.Send("4 2\n");
    QTRY_COMPARE_WITH_TIMEOUT(Waiting.Received(), QByteArray("done\n"), Bound);
    TClient Later(Fixture.SocketPath());
    QVERIFY(Later.Connected());
    Later.Send("4 3\n");
    QTRY_COMPARE_WITH_TIMEOUT(Later.Received(), QByteArray("done\n"), Bound);
    QCOMPARE(CapturedLog().join('\n').count(QStringLiteral("cannot accept")), 1);
  }

  void SendCommand_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reply");
    QTest::newRow("done") << "live" << 4 << 0 << "done";
    QTest::newRow("ignored") << "live" << 3 << 1 << "ignored";
    QTest::newRow("no socket file") << "none" << 4 << 3 << "no channel";
    QTest::newRow("stale socket file") << "stale" << 4 << 3 << "no channel";
    QTest::newRow("never answers") << "silent" << 4 << 3 << "no answer";
  }

  void SendCommand() {
    QFETCH(QString, channel);
    QFETCH(int, code);
    QFETCH(int, result);
    QFETCH(QString, reply);
    TChannelFixture Fixture;
    QLocalServer Silent;
    QString Failure;
    if (channel == "live")
      QVERIFY2(Fixture.Channel.Listen(Fixture.SocketPath(), &Failure), qPrintable(Failure));
    if (channel == "stale") QVERIFY(MakeStaleSocketFile(Fixture.SocketPath()));
    if (channel == "silent") QVERIFY(Silent.listen(Fixture.SocketPath()));

    const auto Timeout = std::chrono::milliseconds(1500);
    const auto Sent = SendInBackground(Fixture.SocketPath(), code, -7, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(Sent->Finished, Bound);
    QCOMPARE(Sent->Code, result);
    QVERIFY2(Sent->Reply.startsWith(reply), qPrintable(Sent->Reply));
    if (channel == "live") QCOMPARE(Fixture.Seen, QStringList{QStringLiteral("%1 -7").arg(code)});
  }

 private:
  QtMessageHandler FPreviousHandler = nullptr;
  QByteArray FRuntimeDir;
  bool FHadRuntimeDir = false;
  QByteArray FTempDir;
  bool FHadTempDir = false;
};

QTEST_MAIN(Ttest_command_channel)
#include "test_command_channel.moc"
