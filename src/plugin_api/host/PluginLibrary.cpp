/*
 * Opens a shared library with the platform's loader, finds a registration function in it by name
 * and calls that function with a registrar. An object comes into being only through open(), once
 * the loader has given a handle, so registerWith() and the destructor use handle_ without testing
 * it. Failures show as a null or false result, with the reason put in the optional error string;
 * on success that string is left as it was.
 */
#include "plugin_api/host/PluginLibrary.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vidrake::plugin {

namespace {

void setError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}

#if defined(_WIN32)
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the third-from-last pointer, hence the cast of &text and the LocalFree below.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = "error " + std::to_string(code);
    if (n && text) {
        std::wstring wide(text, n);
        // System messages usually end in a line break, which would split the longer message this
        // text is put into.
        while (!wide.empty() &&
               (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
            wide.pop_back();
        }
        // The first call only measures. Because an explicit length is passed, the size counts no
        // terminator and the string fits exactly.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                            size, nullptr, nullptr);
        result += ": " + utf8;
    }
    if (text) LocalFree(text);
    return result;
}
#endif

}  // namespace

std::string pathText(const std::filesystem::path& path) {
    // In C++20 u8string() holds char8_t, which does not convert to std::string, so the bytes are
    // copied one by one.
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::filesystem::path& path,
                                                   std::string* error) {
#if defined(_WIN32)
    // Dependencies of the library are looked for beside it first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        setError(error,
                 "cannot open library " + pathText(path) + ": " + systemMessage(GetLastError()));
        return nullptr;
    }
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, module));
#else
    // Clears any older error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at a later call into the plug-in;
    // RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        // The loader's text names the file already.
        setError(error, std::string("cannot open library: ") + (why ? why : pathText(path)));
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, handle));
#endif
}

PluginLibrary::~PluginLibrary() {
#if !defined(_WIN32)
    // RTLD_NODELETE keeps the code mapped; this only drops the reference. On
    // Windows the module handle is simply never freed.
    dlclose(handle_);
#endif
}

bool PluginLibrary::registerWith(const std::string& exportName, VidrakePluginRegistrarRef registrar,
                                 std::string* error) const {
    VidrakePluginRegisterFunction function = nullptr;
#if defined(_WIN32)
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), exportName.c_str());
    if (!address) {
        setError(error, "no export " + exportName + " in " + pathText(path_) + ": " +
                            systemMessage(GetLastError()));
        return false;
    }
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
#else
    dlerror();
    void* address = dlsym(handle_, exportName.c_str());
    if (!address) {
        // A symbol can exist with a null value; dlerror() then has nothing to report and the
        // fallback text is used.
        const char* why = dlerror();
        setError(error, "no export " + exportName + ": " + (why ? why : "the symbol is null"));
        return false;
    }
    // dlsym returns an object pointer; copying its bits avoids a cast to a function pointer that
    // C++ supports only conditionally.
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
#endif
    // The export returns nothing, so true means only that it was found and called.
    function(registrar);
    return true;
}

}  // namespace vidrake::plugin
