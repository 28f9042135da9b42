#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "core/app/Environment.h"
#include "core/app/ServiceSettings.h"

class Database;
class Preferences;

// The application's one context: everything the process shares. main builds it (the
// service settings, the plug-in host, the environment); the start-up tasks add the
// preferences and the database. The names the rest of the code uses are names onto
// its members, one each: global::db, global::sharedPreferences, global::defaultDir,
// global::defaultDocumentDir, global::only, global::os, global::environment(),
// ServiceSettings::current(), pluginHost::appHost() and progress::listener_*.
class AppContext {
public:
    static AppContext& current();

    // The database and the preferences are owned here and published (db,
    // sharedPreferences) once their start-up step has succeeded.
    std::unique_ptr<Database> database;
    Database* db = nullptr;
    std::unique_ptr<Preferences> preferences;
    Preferences* sharedPreferences = nullptr;

    ServiceSettings services;
    // The file the service settings were read from (services.ini, or --config's); the
    // settings page writes the network proxy there.
    QString servicesFile;
    global::Environment environment = global::Environment::native();
    QPointer<QObject> plugins;  // the plug-in host; goes with the application object

    std::optional<QString> defaultDir;  // the chosen save folder
    std::optional<QString> defaultDocumentDir;
    QString only;               // client identity (ms of the first start)
    std::optional<QString> os;  // platform label, e.g. "Linux,Linux电脑"

    // What the progress dialog shows: written by the download engine, polled by the
    // dialog. -1 asks the dialog to close.
    double progress = 0;
    QString progressInfos;

    // Forgets what the start-up set (database, preferences, folders, identity) and
    // brings back the real environment. The service settings and the plug-in host
    // stay: main sets them once.
    void resetState();

    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

private:
    AppContext();
    ~AppContext();
};
