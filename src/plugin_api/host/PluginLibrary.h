#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "plugin_api/vidrake_plugin.h"

namespace vidrake::plugin {

// A plug-in library opened by path (dlopen on POSIX, LoadLibraryExW on Windows).
// Its code stays mapped until the process ends, even after this object is gone:
// a plug-in may have left work behind (a thread reaping a program it started),
// so unloading it would be unsafe. Destroy the registrars it was given first.
class PluginLibrary {
public:
    // Null, with the system's reason in *error, when the library cannot be opened.
    static std::unique_ptr<PluginLibrary> open(const std::filesystem::path& path,
                                               std::string* error = nullptr);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Finds the registration export (a VidrakePluginRegisterFunction) and calls it
    // with the registrar. False, with the reason in *error, when the export is
    // missing.
    bool registerWith(const std::string& exportName, VidrakePluginRegistrarRef registrar,
                      std::string* error = nullptr) const;

private:
    PluginLibrary(std::filesystem::path path, void* handle)
        : path_(std::move(path)), handle_(handle) {}

    std::filesystem::path path_;
    void* handle_;
};

// The path as UTF-8, for messages.
std::string pathText(const std::filesystem::path& path);

}  // namespace vidrake::plugin
