#pragma once

// Every key the application keeps in its preferences store.
namespace prefs {
inline constexpr const char* kDefaultDir = "默认文件夹";      // text: chosen save folder
inline constexpr const char* kOnly = "only";                  // text: client identity
inline constexpr const char* kUsername = "username";          // text: logged-in account
inline constexpr const char* kUsernameLast = "username_last";  // text: last account used
inline constexpr const char* kLoopCanLogin = "loopCanLogin";  // integer: last session check (ms)
}  // namespace prefs
