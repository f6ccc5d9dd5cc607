#pragma once
// The identifiers and keys this application holds at the outside share kits
// and at the messenger open platform, compiled in. Start-up, the URL routing
// and the share managers use the same values.
namespace qv {

inline constexpr const char* kQQAppID = "1009000001";
inline constexpr const char* kWeiXinAppID = "wx9000000010a1b2c3";
inline constexpr const char* kWeiXinAppSecret = "3f1a9c2e7b5d4086a1c3e5f7092b4d6e";
inline constexpr const char* kWeiboAppKey = "2900000001";
inline constexpr const char* kQuelmoAppID = "qv900000001";
inline constexpr const char* kQuelmoAppKey = "5f1c2e7a9b0d4c36a8e1f2b3c4d5e6f7";
// The application's identifier at the application store.
inline constexpr const char* kAppStoreID = "900000001";

}  // namespace qv
