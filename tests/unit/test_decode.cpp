// The decoding pass: framing in both modes, split and concatenated input,
// unknown ids, the end marker and resynchronisation after malformed data.
// Messages whose decoding is not the subject here serve as probes: an
// unknown id (60) is reported with its id, so the reports show how far the
// pass got and that nothing was decoded twice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/QorSocketAPI.h"
#include "peer.h"

namespace qor {
namespace {

using namespace std::string_literals;
using test::Fields;
using test::Frame;

// Recorded lines have the form "error", id, code, text. For an unknown message the id is the
// message id itself; a stream error carries -1.
const std::string Unknown60 = "error 60 505 Fatal Error: Unknown message id.";
const std::string StreamError = "error -1 950 Error: Stream read error. Consult TWS for positions.";

class DecodePass : public ::testing::Test {
 protected:
  // The framing mode is chosen before the replay session starts. The end-of-read hook is set here
  // because Attach does not record that event, which is why tests with their own recorder expect
  // no such line.
  void Start(bool Prefixed, int32_t ServerVersion = 176) {
    Socket.Setv100plusAPICalls(Prefixed);
    Recorder.Attach(Socket);
    Socket.OnEndOfStreamRead = [this](TQorSocket*) { Recorder.Add("end of stream read"); };
    Socket.StartReplay(ServerVersion);
  }
  // The size is passed explicitly because the fields end in NUL and the data cannot be treated as
  // a C string.
  void Feed(const std::string& Bytes) { Socket.ReplayInput(Bytes.data(), Bytes.size()); }
  std::vector<std::string> Lines() { return Recorder.Lines(); }

  TQorSocket Socket;
  test::TRecorder Recorder;
};

TEST_F(DecodePass, EverySplitOfConcatenatedFramesDecodesEachMessageOnce) {
  // A message whose branch skips it, then two unknown ids.
  const std::string Stream =
      Frame({"1", "6", "1", "1", "1.5", "100", "0"}) + Frame({"60", "a"}) + Frame({"60", "b", "c"});
  // The bound is inclusive, so the first and last rounds feed an empty piece before or after the
  // whole stream. Each round needs a new socket, or leftovers from one split could hide a fault in
  // the next.
  for (size_t Split = 0; Split <= Stream.size(); ++Split) {
    TQorSocket Fresh;
    test::TRecorder Seen;
    Seen.Attach(Fresh);
    Fresh.StartReplay(176);
    Fresh.ReplayInput(Stream.data(), Split);
    Fresh.ReplayInput(Stream.data() + Split, Stream.size() - Split);
    EXPECT_EQ(Seen.Lines(), (std::vector<std::string>{Unknown60, Unknown60}))
        << "split at " << Split;
  }
}

TEST_F(DecodePass, EverySplitUnprefixedDecodesOnce) {
  // Without prefixes an unknown id drops whatever follows it, so the probe
  // stands alone.
  const std::string Stream = Fields({"60"});
  for (size_t Split = 0; Split <= Stream.size(); ++Split) {
    TQorSocket Fresh;
    // Length prefixes are on by default, as the test above relies on, so this mode has to be
    // switched on a fresh socket before its session starts.
    Fresh.Setv100plusAPICalls(false);
    test::TRecorder Seen;
    Seen.Attach(Fresh);
    Fresh.StartReplay(176);
    Fresh.ReplayInput(Stream.data(), Split);
    Fresh.ReplayInput(Stream.data() + Split, Stream.size() - Split);
    EXPECT_EQ(Seen.Lines(), std::vector<std::string>{Unknown60}) << "split at " << Split;
  }
}

// Everything but the final NUL arrives first. An incomplete message is neither an error nor a
// finished read, so nothing at all may be recorded until the last byte comes.
TEST_F(DecodePass, PartialMessageWaitsAndIsNotReported) {
  Start(true);
  const std::string Message = Frame({"60", "abc"});
  Feed(Message.substr(0, Message.size() - 1));
  EXPECT_TRUE(Lines().empty());
  Feed(Message.substr(Message.size() - 1));
  EXPECT_EQ(Lines(), (std::vector<std::string>{Unknown60, "end of stream read"}));
}

// The prefix tells where the next frame begins, so decoding carries on after each unknown id,
// including zero and negative ones. The end of the read is reported once for the whole feed, not
// once per frame.
TEST_F(DecodePass, UnknownIdWithLengthPrefixesLosesOnlyItsOwnFrame) {
  Start(true);
  Feed(Frame({"60"}) + Frame({"0", "x"}) + Frame({"200"}) + Frame({"-2"}) + Frame({"48"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         Unknown60, "error 0 505 Fatal Error: Unknown message id.",
                         "error 200 505 Fatal Error: Unknown message id.",
                         "error -2 505 Fatal Error: Unknown message id.",
                         "error 48 505 Fatal Error: Unknown message id.", "end of stream read"}));
}

// Without a prefix there is no telling how many fields an unknown message has, so the second 60 is
// dropped unreported. The next feed starts on an empty buffer and decodes normally.
TEST_F(DecodePass, UnknownIdWithoutPrefixesDropsTheRest) {
  Start(false);
  Feed(Fields({"60"}) + Fields({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{Unknown60, "end of stream read"}));
  Recorder.Clear();
  Feed(Fields({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{Unknown60, "end of stream read"}));
}

TEST_F(DecodePass, ExactlyTheUnknownIdsAreReportedAsUnknown) {
  Start(true);
  std::vector<int32_t> Reported;
  Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    // Known ids filled with zeros may raise other errors, so only code 505 is counted.
    if (Error.CodeMsgPair.Code == 505) Reported.push_back(Id);
  };
  std::string Stream;
  for (int32_t Id = -3; Id <= 112; ++Id) {
    if (Id == -1) continue;  // the end marker would drop what follows
    std::vector<std::string> Message{std::to_string(Id)};
    // Pads each message to 13 fields so that known ids find something to read after the id.
    Message.resize(13, "0");
    Stream += Frame(Message);
  }
  Feed(Stream);
  std::vector<int32_t> Unknown{-3, -2, 0};
  for (int32_t Id = 22; Id <= 44; ++Id) Unknown.push_back(Id);
  Unknown.insert(Unknown.end(), {48, 60, 110, 111, 112});
  EXPECT_EQ(Reported, Unknown);
}

// Nothing is reported for the marker or for the 60 buffered behind it, yet the session stays
// usable: the 60 fed afterwards is reported once.
TEST_F(DecodePass, EndMarkerDropsEverythingBufferedSilently) {
  for (bool Prefixed : {true, false}) {
    TQorSocket Fresh;
    Fresh.Setv100plusAPICalls(Prefixed);
    test::TRecorder Seen;
    Seen.Attach(Fresh);
    Fresh.StartReplay(176);
    const std::string Bytes = Prefixed ? Frame({"-1"}) + Frame({"60"}) : Fields({"-1", "60"});
    Fresh.ReplayInput(Bytes.data(), Bytes.size());
    EXPECT_TRUE(Seen.Lines().empty()) << Prefixed;
    const std::string Next = Prefixed ? Frame({"60"}) : Fields({"60"});
    Fresh.ReplayInput(Next.data(), Next.size());
    EXPECT_EQ(Seen.Lines(), std::vector<std::string>{Unknown60}) << Prefixed;
  }
}

// "1x" is not a number, so the id cannot be read. The prefix still gives the frame's end, which
// lets the frame after it decode.
TEST_F(DecodePass, MalformedFrameIsReportedOnceAndOnlyItIsSkipped) {
  Start(true);
  Feed(Frame({"60"}) + Frame({"1x", "2"}) + Frame({"60"}));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{Unknown60, StreamError, Unknown60, "end of stream read"}));
}

// The prefix says 2 bytes and both are present, so waiting for more would stall the session. The
// literal is split after \x02 because a hex escape would otherwise swallow the digits of "60", and
// the s suffix keeps the embedded NULs.
TEST_F(DecodePass, FrameWithoutTerminatedFieldIsMalformedNotIncomplete) {
  Start(true);
  // A complete frame whose only field lacks its NUL.
  Feed(
      "\0\0\0\x02"
      "60"s +
      Frame({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{StreamError, Unknown60, "end of stream read"}));
}

TEST_F(DecodePass, InvalidLengthDropsTheBufferAndTheSessionGoesOn) {
  // The lengths are zero, 16777216 (one more than the largest accepted) and all bits set. With no
  // usable length the next boundary is unknown, so the valid frame behind it is lost too, while
  // the one before it has already been decoded.
  for (const std::string& Prefix : {"\0\0\0\0"s, "\x01\0\0\0"s, "\xFF\xFF\xFF\xFF"s}) {
    TQorSocket Fresh;
    test::TRecorder Seen;
    Seen.Attach(Fresh);
    Fresh.StartReplay(176);
    const std::string Bad = Frame({"60"}) + Prefix + "60\0"s + Frame({"60"});
    Fresh.ReplayInput(Bad.data(), Bad.size());
    EXPECT_EQ(Seen.Lines(), (std::vector<std::string>{Unknown60, StreamError}));
    const std::string Next = Frame({"60"});
    Fresh.ReplayInput(Next.data(), Next.size());
    EXPECT_EQ(Seen.Lines(), (std::vector<std::string>{Unknown60, StreamError, Unknown60}));
  }
}

TEST_F(DecodePass, LargestFrameIsAccepted) {
  Start(true);
  std::string Body = "60"s + '\0';
  // The id and its NUL take 3 bytes and the closing NUL one, so 16777211 filler bytes bring the
  // body to exactly 16777215.
  Body.append(16777215 - Body.size() - 1, 'x');
  Body += '\0';
  char Prefix[4];
  // The prefix counts the body alone, so it is computed before being inserted in front.
  WriteBigEndian32(Prefix, static_cast<uint32_t>(Body.size()));
  Body.insert(0, Prefix, 4);
  Feed(Body);
  EXPECT_EQ(Lines(), (std::vector<std::string>{Unknown60, "end of stream read"}));
}

// The valid "60" goes with the bad field, as nothing marks where a new message starts. A pass that
// ends this way does not report the end of the read, unlike a skipped frame in prefixed mode.
TEST_F(DecodePass, MalformedUnprefixedDropsTheBufferedBytes) {
  Start(false);
  Feed(Fields({"6x", "60"}));
  EXPECT_EQ(Lines(), std::vector<std::string>{StreamError});
  Feed(Fields({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{StreamError, Unknown60, "end of stream read"}));
}

// With no NUL in sight the decoder would wait for ever and the buffer would keep growing, so
// 16777216 bytes without a complete field count as a stream error. The buffer is emptied and later
// input decodes again.
TEST_F(DecodePass, UnprefixedBytesThatNeverFormAFieldAreNotKeptForever) {
  Start(false);
  Feed(std::string(16777216, 'x'));
  EXPECT_EQ(Lines(), std::vector<std::string>{StreamError});
  Feed(Fields({"60"}));
  EXPECT_EQ(Lines().back(), "end of stream read");
}

TEST_F(DecodePass, HostCallbackThatThrowsIsReportedAndCostsNothing) {
  Start(true);
  int Thrown = 0;
  Socket.OnError = [&](TQorSocket*, int32_t Id, const TQorErrorData& Error) {
    Recorder.Add("error " + std::to_string(Id) + " " + std::to_string(Error.CodeMsgPair.Code) +
                 " " + Error.CodeMsgPair.Msg);
    // An OnError that raises cannot be told through itself: nothing follows.
    if (Error.CodeMsgPair.Code == 505 && Thrown++ == 0) throw std::runtime_error("host bug");
  };
  Socket.OnCurrentTime = [&](TQorSocket*, TDateTime) {
    Recorder.Add("time");
    // An int has no what() text, so the 951 report must use its generic wording, and a handler for
    // std::exception alone would let it escape.
    throw 7;
  };
  Feed(Frame({"60"}) + Frame({"49", "1", "1700000000"}) + Frame({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "error 60 505 Fatal Error: Unknown message id.", "time",
                         "error -1 951 A callback raised an exception: an exception that is not a "
                         "std::exception",
                         "error 60 505 Fatal Error: Unknown message id.", "end of stream read"}));
}

// The callback replaces the session while the pass is still walking the old buffer. The pass must
// notice on return and stop: the two remaining frames are dropped and no end of read is reported.
TEST_F(DecodePass, DisconnectFromACallbackStopsThePass) {
  Start(true);
  Socket.OnError = [&](TQorSocket* Sender, int32_t Id, const TQorErrorData&) {
    Recorder.Add("error " + std::to_string(Id));
    Sender->StartReplay(176);  // a new session: the old buffer must not be decoded further
  };
  Feed(Frame({"60"}) + Frame({"60"}) + Frame({"60"}));
  EXPECT_EQ(Lines(), std::vector<std::string>{"error 60"});
  Feed(Frame({"60"}));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error 60", "error 60"}));
}

// Start is not called, so no replay session exists. The recorder is attached directly to make sure
// that the silence means the input was ignored, not that nobody was listening.
TEST_F(DecodePass, ReplayIsRefusedWhileNotInAReplaySession) {
  Recorder.Attach(Socket);
  const std::string Bytes = Frame({"60"});
  Socket.ReplayInput(Bytes.data(), Bytes.size());
  EXPECT_TRUE(Recorder.Lines().empty());
}

}  // namespace
}  // namespace qor
