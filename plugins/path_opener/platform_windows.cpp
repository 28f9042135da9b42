// The Windows back end: version checks with VerifyVersionInfoW, and the shell's
// "open" operation on the path.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <climits>
#include <string>

#include "PathOpenerPlugin.h"

namespace path_opener {

namespace {

// True when the system's version is at least major.minor with service pack 0 or
// later. Windows answers above 6.2 only to a program whose manifest declares
// support for the newer system.
bool versionAtLeast(unsigned major, unsigned minor) {
    OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.dwMajorVersion = major;
    wanted.dwMinorVersion = minor;
    wanted.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              mask) != FALSE;
}

class WindowsPlatform : public Platform {
public:
    std::string platformVersion() override { return windowsVersionText(&versionAtLeast); }

    void open(const std::string& path) override {
        // Not UTF-8 (cannot happen after the codec's check) or holding a NUL,
        // which would cut the path short: nothing is opened.
        std::optional<std::wstring> wide = utf8ToWide(path);
        if (!wide || wide->find(L'\0') != std::wstring::npos) return;
        // Callers join folders written with forward slashes to names with
        // backslashes; the shell and the programs it starts get the native form.
        toNativeSeparators(*wide);
        // One item, no parameters, no command interpreter; the outcome is not
        // reported.
        ShellExecuteW(nullptr, L"open", wide->c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

}  // namespace

std::optional<std::wstring> utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            size) != size) {
        return std::nullopt;
    }
    return wide;
}

void toNativeSeparators(std::wstring& path) {
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
}

Platform& systemPlatform() {
    static WindowsPlatform platform;
    return platform;
}

}  // namespace path_opener
