#ifndef PATH_OPENER_PLUGIN_H
#define PATH_OPENER_PLUGIN_H

#include "plugin_api/vidrake_plugin.h"

/* The one export of the path_opener_plugin library: registers the plug-in, which
 * answers the channel "path_opener", with the host's registrar. */
VIDRAKE_PLUGIN_EXTERN_C VIDRAKE_PLUGIN_EXPORT void PathOpenerPluginRegisterWithRegistrar(
    VidrakePluginRegistrarRef registrar);

#endif /* PATH_OPENER_PLUGIN_H */
