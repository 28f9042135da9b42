/*
 * Answers a plug-in channel's method calls with the Windows version text or by opening a path.
 * Registration hands the plug-in object to the registrar and installs a handler that forwards each
 * call to it. The call then goes to a free function that takes the platform as a parameter, so its
 * logic does not depend on the real system.
 */
#include "PathOpenerPlugin.h"

namespace path_opener {

using vidrake::plugin::MethodCall;
using vidrake::plugin::MethodChannel;
using vidrake::plugin::MethodResult;
using vidrake::plugin::PluginRegistrar;
using vidrake::plugin::Value;

// Tests run from newest to oldest because a newer system also meets the lower bounds: 6.3 fails
// (10, 0), passes (6, 2) and gives "Windows 8". Below 6.1 no number is added.
std::string windowsVersionText(const std::function<bool(unsigned, unsigned)>& atLeast) {
    std::string text = "Windows ";
    if (atLeast(10, 0)) {
        text += "10+";
    } else if (atLeast(6, 2)) {
        text += "8";
    } else if (atLeast(6, 1)) {
        text += "7";
    }
    return text;
}

void answer(Platform& platform, const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "getPlatformVersion") {
        result->success(platform.platformVersion());
    } else if (call.method == "browseFile") {
        // Arguments that are not a map, or a map without a string under "path", end in
        // kArgumentsError before anything is opened.
        const Value::Map* arguments = call.arguments.get<Value::Map>();
        if (!arguments) {
            result->error(kArgumentsError);
            return;
        }
        const auto entry = arguments->find(Value("path"));
        const std::string* path =
            entry == arguments->end() ? nullptr : entry->second.get<std::string>();
        if (!path) {
            result->error(kArgumentsError);
            return;
        }
        platform.open(*path);
        result->success(kOpened);
    } else {
        result->notImplemented();
    }
}

void PathOpenerPlugin::AnswerMethodCall(const MethodCall& call,
                                        std::unique_ptr<MethodResult> result) {
    answer(systemPlatform(), call, std::move(result));
}

void PathOpenerPlugin::RegisterWithRegistrar(PluginRegistrar* registrar) {
    if (!registrar) return;
    auto plugin = std::make_unique<PathOpenerPlugin>();
    // Taken before the move below, which leaves `plugin` empty; the handler needs this non-owning
    // pointer.
    PathOpenerPlugin* raw = plugin.get();
    registrar->addPlugin(std::move(plugin));
    // The channel object is not kept: the handler stays on the messenger, which
    // the host clears before the registrar destroys the plug-in.
    MethodChannel channel(registrar->messenger(), kChannel);
    channel.setMethodCallHandler(
        [raw](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            raw->AnswerMethodCall(call, std::move(result));
        });
}

}  // namespace path_opener
