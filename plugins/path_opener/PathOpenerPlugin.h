#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plugin_api/Codec.h"
#include "plugin_api/client/MethodChannel.h"
#include "plugin_api/client/Plugin.h"
#include "plugin_api/client/PluginRegistrar.h"

namespace path_opener {

inline constexpr const char* kChannel = "path_opener";
inline constexpr const char* kArgumentsError = "arguments error";
inline constexpr const char* kOpened = "成功";

// What the plug-in needs from the operating system. The build picks the real one
// (systemPlatform); tests put a recorder in its place.
class Platform {
public:
    virtual ~Platform() = default;
    // The reply to "getPlatformVersion".
    virtual std::string platformVersion() = 0;
    // Opens the item at `path` (UTF-8) with the desktop's default handler and
    // returns without waiting for it. Failures are not reported. On Windows the
    // path's forward slashes are made backslashes first.
    virtual void open(const std::string& path) = 0;
};

Platform& systemPlatform();

// "Windows " followed by "10+", "8", "7" or nothing, from a test of whether the
// system's version is at least major.minor (service pack 0 or later).
std::string windowsVersionText(const std::function<bool(unsigned major, unsigned minor)>& atLeast);

#if defined(_WIN32)
// The UTF-16 form of a UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::wstring> utf8ToWide(const std::string& text);
// Turns every forward slash of `path` into a backslash; nothing else changes
// (doubled and trailing separators stay).
void toNativeSeparators(std::wstring& path);
#endif

// Answers one call on the channel with `platform`, exactly once:
//  "getPlatformVersion" -> success(platform.platformVersion())
//  "browseFile" {"path": text} -> platform.open(path), success("成功") whatever the
//      outcome; arguments that are not a map, or without a text "path" -> error
//      "arguments error", empty message, null details
//  anything else -> not implemented
// Texts are UTF-8 by the time they get here: the codec refuses a call whose texts
// are not, and the host receives the "malformed call" error instead.
void answer(Platform& platform, const vidrake::plugin::MethodCall& call,
            std::unique_ptr<vidrake::plugin::MethodResult> result);

class PathOpenerPlugin : public vidrake::plugin::Plugin {
public:
    // Creates the channel and one plug-in, which the registrar then owns.
    static void RegisterWithRegistrar(vidrake::plugin::PluginRegistrar* registrar);

    void AnswerMethodCall(const vidrake::plugin::MethodCall& call,
                          std::unique_ptr<vidrake::plugin::MethodResult> result);
};

}  // namespace path_opener
