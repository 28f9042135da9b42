// Named explorer.exe and placed beside the test host, this is what the shell
// starts when asked to open a folder. It writes, to record.bin beside itself, its
// whole command line and then each argument after its own name, all in UTF-8 and
// each ended by a NUL, and exits at once.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return std::string();
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the NUL WideCharToMultiByte wrote
    return out;
}

std::wstring besideMe(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    path.erase(path.find_last_of(L'\\') + 1);
    return path + name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string record = utf8(GetCommandLineW());
    record.push_back('\0');
    for (int i = 1; i < argc; ++i) {
        record += utf8(argv[i]);
        record.push_back('\0');
    }
    const std::wstring part = besideMe(L"record.bin.part");
    HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok || written != record.size()) return 1;
    // Renamed into place, so the reader never sees half a record.
    return MoveFileExW(part.c_str(), besideMe(L"record.bin").c_str(), MOVEFILE_REPLACE_EXISTING)
               ? 0
               : 1;
}
