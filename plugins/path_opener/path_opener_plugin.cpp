#include "path_opener_plugin.h"

#include "PathOpenerPlugin.h"

void PathOpenerPluginRegisterWithRegistrar(VidrakePluginRegistrarRef registrar) {
    try {
        path_opener::PathOpenerPlugin::RegisterWithRegistrar(
            vidrake::plugin::PluginRegistrarManager::instance().registrarFor(registrar));
    } catch (...) {
        // Nothing may cross the C boundary; the channel then stays unanswered.
    }
}
