/*
 * Holds the process-wide context as a function-local static, built on first use, and binds the
 * global names to its members.
 */
#include "core/app/AppContext.h"

#include "core/app/Preferences.h"
#include "core/app/progressValues.h"
#include "core/store/Database.h"

AppContext::AppContext() = default;
AppContext::~AppContext() = default;

AppContext& AppContext::current() {
    static AppContext context;
    return context;
}

void AppContext::resetState() {
    // The raw pointers are cleared before their owners, so neither global name is left pointing at
    // a destroyed object.
    db = nullptr;
    database.reset();
    sharedPreferences = nullptr;
    preferences.reset();
    defaultDir.reset();
    defaultDocumentDir.reset();
    only.clear();
    os.reset();
    environment = global::Environment::native();
}

global::Environment& global::environment() {
    return AppContext::current().environment;
}

ServiceSettings& ServiceSettings::current() {
    return AppContext::current().services;
}

double& progress::listener_progress = AppContext::current().progress;
QString& progress::listener_progressInfos = AppContext::current().progressInfos;
