// Errors from the peer and the peer's clock.
#include <charconv>

#include "client/QorSocketAPI.h"
#include "client/session_link.h"

namespace qor {

namespace {

// From this server version the error loses its version field and gains the peer's own time stamp,
// so DecodeError tests it for both.
constexpr int32_t ErrorFixedVersionServer = 194;
constexpr int32_t AdvancedRejectServer = 166;

// The request id of an error arrives as text; "4294967295" (an unsigned -1)
// and anything that is not a decimal integer mean "no request".
int32_t ErrorRequestId(std::string_view Text) {
  int32_t Value = -1;
  const char* End = Text.data() + Text.size();
  const auto Result = std::from_chars(Text.data(), End, Value);
  // The end check rejects a partial parse: "12x" stops at the x with 12 read, yet gives -1.
  if (Text.empty() || Result.ec != std::errc() || Result.ptr != End) return -1;
  return Value;
}

}  // namespace

bool TQorSocket::DecodeError(TQorFieldReader& In) {
  // The fixed 199 keeps unversioned errors out of the short branch below.
  FMsgVersion = FServerVersion >= ErrorFixedVersionServer ? 199 : In.ReadInt();
  // Minutes become a fraction of a day, the unit of TDateTime: 90 / 1440.0 adds 0.0625.
  const double Offset = FErrorTimeOffset / 1440.0;
  if (FMsgVersion < 2) {
    std::string Message = In.ReadText();
    FErrorData.CodeMsgPair.Code = 0;
    FErrorData.CodeMsgPair.Msg = std::move(Message);
    // FErrorData is reused, so an earlier error's reject text must be cleared.
    FErrorData.AdvRejectJSON.clear();
    FErrorData.ErrTime = UtcNow() + Offset;
    FireError(-1);
    return true;
  }
  const int32_t RequestId = ErrorRequestId(In.ReadView());
  const int32_t Code = In.ReadInt();
  std::string Message = In.ReadText();
  std::string AdvancedReject =
      FServerVersion >= AdvancedRejectServer ? In.ReadText() : std::string();
  const TDateTime Time = FServerVersion >= ErrorFixedVersionServer
                             ? UnixMillisToDateTime(In.ReadInt64()) + Offset
                             : UtcNow() + Offset;
  // Filled only after the last read, so a message that ends early leaves the previous error whole.
  FErrorData.CodeMsgPair.Code = Code;
  FErrorData.CodeMsgPair.Msg = std::move(Message);
  FErrorData.AdvRejectJSON = std::move(AdvancedReject);
  FErrorData.ErrTime = Time;
  FireError(RequestId);
  return true;
}

bool TQorSocket::DecodeCurrentTime(TQorFieldReader& In) {
  FMsgVersion = In.ReadInt();
  const int32_t Seconds = In.ReadInt();
  Notify(OnCurrentTime, UnixSecondsToDateTime(Seconds));
  return true;
}

bool TQorSocket::DecodeCurrentTimeInMillis(TQorFieldReader& In) {
  // This message has no version field; its first field is the time.
  const int64_t Millis = In.ReadInt64();
  Notify(OnCurrentTime, UnixMillisToDateTime(Millis) + FErrorTimeOffset / 1440.0);
  return true;
}

}  // namespace qor
