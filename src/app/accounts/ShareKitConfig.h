#pragma once
// The identifiers and keys this application holds at the outside share kits
// and at the messenger open platform, compiled in. Start-up, the URL routing
// and the share managers use the same values.
namespace qv {

inline constexpr const char* kQQAppID = "1009000001";
inline constexpr const char* kWeiXinAppID = "wx9000000010a1b2c3";
inline constexpr const char* kWeiXinAppSecret = "3f1a9c2e7b5d4086a1c3e5f7092b4d6e";
inline constexpr const char* kWeiboAppKey = "2900000001";
inline constexpr const char* kQuelmoAppID = "QVd41c07-e3a9-42b5-8f16-2a0c95d8b7e4";
inline constexpr const char* kQuelmoAppKey = "1f80ea27-d3c1-4b08-9e6a-2d4bf8a01c7e";
// The application's identifier at the application store.
inline constexpr const char* kAppStoreID = "900000001";

}  // namespace qv
