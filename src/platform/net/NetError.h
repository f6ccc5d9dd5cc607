#pragma once
// Errors of the HTTP client. The codes keep the numbering that the
// application's request layer tells apart (cancelled -999, timed out -1001,
// ...), so a caller can compare a code without knowing how it arose.
#include <string>

namespace qv {

namespace NetErrorCode {
inline constexpr int None = 0;
inline constexpr int Unknown = -1;
inline constexpr int Cancelled = -999;
inline constexpr int BadURL = -1000;
inline constexpr int TimedOut = -1001;
inline constexpr int UnsupportedURL = -1002;
inline constexpr int CannotFindHost = -1003;
inline constexpr int CannotConnectToHost = -1004;
inline constexpr int NetworkConnectionLost = -1005;
inline constexpr int TooManyRedirects = -1007;
inline constexpr int NotConnectedToInternet = -1009;
// The reply's status is outside the acceptable range (200 to 299 by default).
inline constexpr int BadServerResponse = -1011;
// The reply's content type is not one the response serializer accepts.
inline constexpr int CannotDecodeContentData = -1016;
// The reply should have been JSON (or an image, ...) and is not.
inline constexpr int CannotParseResponse = -1017;
// The reply's body is larger than its serializer keeps in memory.
inline constexpr int DataLengthExceedsMaximum = -1103;
inline constexpr int SecureConnectionFailed = -1200;
inline constexpr int ServerCertificateUntrusted = -1202;
inline constexpr int CannotCreateFile = -3000;
inline constexpr int CannotWriteToFile = -3003;
inline constexpr int CannotMoveFile = -3005;
}  // namespace NetErrorCode

struct NetError {
    int code = NetErrorCode::None;
    std::string message;

    explicit operator bool() const { return code != NetErrorCode::None; }
    bool isCancelled() const { return code == NetErrorCode::Cancelled; }
    bool isTimedOut() const { return code == NetErrorCode::TimedOut; }
    // No route to the host: it could not be found, connected to or reached.
    bool isUnreachable() const {
        return code == NetErrorCode::CannotFindHost || code == NetErrorCode::CannotConnectToHost ||
               code == NetErrorCode::NotConnectedToInternet || code == NetErrorCode::NetworkConnectionLost;
    }
};

}  // namespace qv
