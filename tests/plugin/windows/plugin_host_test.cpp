// Windows test host: loads path_opener_plugin.dll from its own folder with the
// host library, registers it, sends encoded method calls over "path_opener" and
// checks the replies.
//
//   plugin_host_test.exe version WORD   the reply to getPlatformVersion must be
//                                       "Windows " + WORD ("-" for no word)
//   plugin_host_test.exe checks         everything else: argument errors, the
//                                       not-implemented reply, folders opened as
//                                       one unchanged item (seen by the recorder
//                                       explorer.exe beside this program), mixed
//                                       separators made native, the UTF-8 to
//                                       UTF-16 conversion, loader errors
//
// Prints one line per check and exits with 1 when any check failed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PathOpenerPlugin.h"
#include "plugin_api/host/HostRegistrar.h"
#include "plugin_api/host/PluginLibrary.h"

using namespace vidrake::plugin;
namespace fs = std::filesystem;

namespace {

int g_failures = 0;

void check(bool ok, const std::string& what, const std::string& detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.c_str(), detail.empty() ? "" : " -- ",
                detail.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

fs::path ownFolder() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path();
}

std::string describe(const ReplyEnvelope& r) {
    switch (r.kind) {
        case ReplyEnvelope::Kind::Success: {
            const std::string* text = r.result.get<std::string>();
            return "success " + (text ? "\"" + *text + "\"" : std::string("(not a text)"));
        }
        case ReplyEnvelope::Kind::Error:
            return "error \"" + r.errorCode + "\" \"" + r.errorMessage + "\"" +
                   (r.errorDetails.isNull() ? "" : " with details");
        case ReplyEnvelope::Kind::NotImplemented:
            return "not implemented";
    }
    return "?";
}

// The host and the plug-in loaded into it.
struct Session {
    std::unique_ptr<PluginLibrary> library;
    HostRegistrar registrar;  // destroyed before the library

    bool start() {
        std::string why;
        library = PluginLibrary::open(ownFolder() / L"path_opener_plugin.dll", &why);
        if (!library || !library->registerWith("PathOpenerPluginRegisterWithRegistrar",
                                               registrar.handle(), &why)) {
            check(false, "load path_opener_plugin.dll", why);
            return false;
        }
        return registrar.hasHandler(path_opener::kChannel);
    }

    ReplyEnvelope call(const std::string& method, Value arguments) {
        ReplyEnvelope reply = ReplyEnvelope::error("never called");
        int calls = 0;
        registrar.sendMethodCall(path_opener::kChannel, MethodCall{method, std::move(arguments)},
                                 [&](const ReplyEnvelope& r) {
                                     ++calls;
                                     reply = r;
                                 });
        if (calls != 1)
            reply = ReplyEnvelope::error("callback ran " + std::to_string(calls) + " times");
        return reply;
    }
};

Value pathArgs(const std::wstring& path) {
    // Filled by emplace: GCC 12 at -O3 warns falsely about a map built from an
    // initializer list of values once this is inlined in several places.
    Value::Map arguments;
    arguments.emplace(Value("path"), Value(utf8(path)));
    return Value(std::move(arguments));
}

// The recorder's file split into its items: the command line first, then the
// arguments. Nothing when there is no file.
std::vector<std::string> readRecord(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> items;
    std::string item;
    for (const char c : data) {
        if (c == '\0') {
            items.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    return items;
}

// Waits (bounded) for the record of the launch that names `expected` in its command
// line and returns its items. A recorder started by an earlier check can finish late,
// while the system is loaded, and write its record after this check's launch: such a
// record is dropped and the wait goes on. When no record names `expected` in time,
// the last one seen is returned, for the failure to show.
std::vector<std::string> awaitRecord(const fs::path& file, const std::string& expected) {
    // Wine can take several seconds to start a process while the other core runs
    // a sanitized test: wait up to 30 s (only a failure waits that long).
    std::vector<std::string> last;
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(file)) {
            std::vector<std::string> items = readRecord(file);
            if (!items.empty() && items[0].find(expected) != std::string::npos) return items;
            if (!items.empty()) last = std::move(items);
            std::error_code ec;
            fs::remove(file, ec);
        }
        Sleep(25);
    }
    return last;
}

// The item a command line ends with: the text between its last pair of
// quotation marks, or after its last space when it does not end with one.
std::string lastItem(const std::string& commandLine) {
    if (!commandLine.empty() && commandLine.back() == '"') {
        const std::size_t open = commandLine.rfind('"', commandLine.size() - 2);
        if (open == std::string::npos) return std::string();
        return commandLine.substr(open + 1, commandLine.size() - open - 2);
    }
    return commandLine.substr(commandLine.rfind(' ') + 1);
}

// True when both paths name one existing file or folder (same volume, same
// file index).
bool sameItem(const std::wstring& a, const std::wstring& b) {
    const auto identity = [](const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = GetFileInformationByHandle(handle, &info);
        CloseHandle(handle);
        return ok != FALSE;
    };
    BY_HANDLE_FILE_INFORMATION x{};
    BY_HANDLE_FILE_INFORMATION y{};
    return !a.empty() && identity(a, x) && identity(b, y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

std::wstring forwardSlashes(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'\\') c = L'/';
    }
    return path;
}

// Associates files ending in `extension` with the recorder (in the prefix's
// classes: Wine's shell does not read the user's), so the shell starts it with
// the file's path as its one argument.
bool associateWithRecorder(const std::wstring& extension) {
    const std::wstring type = L"VidrakeTest" + extension;
    const std::wstring command = L"\"" + (ownFolder() / L"explorer.exe").wstring() + L"\" \"%1\"";
    const auto set = [](const std::wstring& key, const std::wstring& value) {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &handle, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const LONG status =
            RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
        return status == ERROR_SUCCESS;
    };
    return set(extension, type) && set(type + L"\\shell\\open\\command", command);
}

// Download paths join the folder the application keeps (forward slashes, as Qt
// writes it) with backslashes. The shell must be handed the native form, so the
// file manager opens that folder, and a file in it opens with its program.
void mixedSeparatorChecks(Session& s, const fs::path& record) {
    wchar_t documents[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, documents))) {
        check(false, "the documents folder of the prefix is known");
        return;
    }
    const fs::path folder = fs::path(documents) / L"1700000000000";
    const fs::path video = folder / L"旅行 视频.vidrakevideo";
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::ofstream(video, std::ios::binary) << "not really a video";
    check(fs::is_directory(folder) && fs::is_regular_file(video),
          "the download folder " + utf8(folder.wstring()) + " exists");
    check(associateWithRecorder(L".vidrakevideo"), "the video type opens with the recorder");

    // C:/users/<name>/Documents\1700000000000\ and the file in it.
    const std::wstring mixedFolder = forwardSlashes(documents) + L"\\1700000000000\\";
    const std::wstring mixedFile = mixedFolder + video.filename().wstring();

    fs::remove(record, ec);
    ReplyEnvelope reply = s.call("browseFile", pathArgs(mixedFolder));
    const std::string nativeFolder = utf8(folder.wstring()) + "\\";
    std::vector<std::string> items = awaitRecord(record, nativeFolder);
    const std::string opened = items.empty() ? std::string() : lastItem(items[0]);
    check(reply == ReplyEnvelope::success(path_opener::kOpened) && opened == nativeFolder,
          "browseFile " + utf8(mixedFolder) + " hands the shell " + nativeFolder,
          items.empty() ? "nothing recorded" : "command line: " + items[0]);
    const std::optional<std::wstring> openedWide = path_opener::utf8ToWide(opened);
    check(openedWide && sameItem(*openedWide, folder.wstring()),
          "the file manager is started on the download folder", "it got " + opened);

    fs::remove(record, ec);
    reply = s.call("browseFile", pathArgs(mixedFile));
    const std::string nativeFile = utf8(video.wstring());
    items = awaitRecord(record, nativeFile);
    check(reply == ReplyEnvelope::success(path_opener::kOpened) && items.size() == 2 &&
              items[1] == nativeFile,
          "browseFile " + utf8(mixedFile) + " opens " + nativeFile,
          items.empty() ? "nothing recorded" : "command line: " + items[0]);
}

void browseChecks(Session& s) {
    const fs::path record = ownFolder() / L"record.bin";
    wchar_t temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    const fs::path base = fs::path(std::wstring(temp, n)) / L"vidrake plugin test";

    // Existing folders: the recorder must receive each as one item, unchanged.
    const std::vector<std::wstring> names = {
        L"with space",
        L"it's o'clock",
        L"视频下载",
        L"emoji 😀🎬",
        L"mixed 'a b' 文件夹 😀",
        L"semi;colon & amp ^caret",
        L"brackets (1) [2] {3}",
        // The shell expands environment variables in the name (%PATH% would not
        // arrive unchanged); an undefined one stays as it is.
        L"percent %VIDRAKE_UNDEFINED_NAME% sign",
    };
    for (const std::wstring& name : names) {
        const fs::path folder = base / name;
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::wstring path = folder.wstring();
        fs::remove(record, ec);
        const ReplyEnvelope reply = s.call("browseFile", pathArgs(path));
        const std::string expected = utf8(path);
        const std::vector<std::string> items = awaitRecord(record, expected);
        check(reply == ReplyEnvelope::success(path_opener::kOpened),
              "browseFile " + expected + " replies 成功", describe(reply));
        const bool oneItem = items.size() == 2 && items[1] == expected;
        check(oneItem, "browseFile " + expected + " arrives as one unchanged item",
              items.empty() ? "nothing recorded" : "command line: " + items[0]);
    }

    // A trailing backslash: the shell quotes the path as one item, but the
    // receiver's argument rules read the \" as a quotation mark.
    {
        const fs::path folder = base / L"末尾";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::wstring path = folder.wstring() + L"\\";
        fs::remove(record, ec);
        const ReplyEnvelope reply = s.call("browseFile", pathArgs(path));
        const std::vector<std::string> items = awaitRecord(record, utf8(path));
        const std::string quoted = " \"" + utf8(path) + "\"";
        const bool ok =
            !items.empty() && items[0].size() > quoted.size() &&
            items[0].compare(items[0].size() - quoted.size(), quoted.size(), quoted) == 0;
        check(ok && reply == ReplyEnvelope::success(path_opener::kOpened),
              "browseFile with a trailing backslash is passed as one quoted item",
              items.empty() ? "nothing recorded" : "command line: " + items[0]);
    }

    mixedSeparatorChecks(s, record);

    // Paths the shell cannot open (quotation marks are not allowed in Windows
    // names; a folder that does not exist) still reply 成功.
    for (const std::wstring& path :
         {(base / L"say \"hi\"").wstring(), (base / L"does not exist").wstring()}) {
        const ReplyEnvelope reply = s.call("browseFile", pathArgs(path));
        check(reply == ReplyEnvelope::success(path_opener::kOpened),
              "browseFile " + utf8(path) + " replies 成功", describe(reply));
    }
}

void conversionChecks() {
    // The text handed to the shell is exactly the UTF-16 form of the UTF-8 path.
    const struct {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"C:\\say \"hi\"\\x", L"C:\\say \"hi\"\\x"},
        {"D:\\视频\\emoji \xf0\x9f\x98\x80", L"D:\\视频\\emoji \xD83D\xDE00"},
        {"it's", L"it's"},
        {"", L""},
    };
    for (const auto& c : cases) {
        const std::optional<std::wstring> wide = path_opener::utf8ToWide(c.utf8);
        check(wide && *wide == c.wide, std::string("utf8ToWide \"") + c.utf8 + "\"");
    }
    for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80"}) {
        check(!path_opener::utf8ToWide(bad), "utf8ToWide refuses text that is not UTF-8");
    }

    // Only the separators change: doubled and trailing ones stay, as do UNC and
    // device prefixes.
    const struct {
        std::wstring given;
        std::wstring native;
    } separators[] = {
        {L"C:/Users/u/Documents\\1700000000000\\", L"C:\\Users\\u\\Documents\\1700000000000\\"},
        {L"C:/视频/a b/", L"C:\\视频\\a b\\"},
        {L"//server/share/x", L"\\\\server\\share\\x"},
        {L"\\\\?\\C:\\a//b", L"\\\\?\\C:\\a\\\\b"},
        {L"C:\\already\\native", L"C:\\already\\native"},
        {L"", L""},
    };
    for (const auto& c : separators) {
        std::wstring path = c.given;
        path_opener::toNativeSeparators(path);
        check(path == c.native, "toNativeSeparators \"" + utf8(c.given) + "\"", utf8(path));
    }
}

void loaderChecks() {
    std::string why;
    const fs::path missing = ownFolder() / L"no_such_plugin.dll";
    check(!PluginLibrary::open(missing, &why) &&
              why.find("cannot open library " + utf8(missing.wstring())) == 0,
          "a missing library is reported", why);
    why.clear();
    HostRegistrar registrar;
    std::unique_ptr<PluginLibrary> library =
        PluginLibrary::open(ownFolder() / L"path_opener_plugin.dll", &why);
    check(
        library &&
            !library->registerWith("NoSuchPluginRegisterWithRegistrar", registrar.handle(), &why) &&
            why.find("no export NoSuchPluginRegisterWithRegistrar") == 0,
        "a missing export is reported", why);
}

int runChecks() {
    Session s;
    check(s.start(), "the plug-in registers a handler for path_opener");
    if (g_failures) return 1;
    const ReplyEnvelope argumentsError = ReplyEnvelope::error("arguments error", "", Value());
    const struct {
        const char* what;
        const char* method;
        Value arguments;
        ReplyEnvelope expected;
    } calls[] = {
        {"browseFile with a list", "browseFile", Value(Value::List{Value("C:\\")}), argumentsError},
        {"browseFile without arguments", "browseFile", Value(), argumentsError},
        {"browseFile without path", "browseFile", Value(Value::Map{{Value("dir"), Value("C:\\")}}),
         argumentsError},
        {"browseFile with a number as path", "browseFile",
         Value(Value::Map{{Value("path"), Value(std::int32_t{3})}}), argumentsError},
        {"an unknown method", "openFolder", Value(), ReplyEnvelope::notImplemented()},
    };
    for (const auto& c : calls) {
        const ReplyEnvelope reply = s.call(c.method, c.arguments);
        check(reply == c.expected, c.what, describe(reply));
    }
    browseChecks(s);
    conversionChecks();
    loaderChecks();
    return g_failures ? 1 : 0;
}

int runVersion(const std::wstring& word) {
    Session s;
    if (!s.start()) return 1;
    const std::string expected = "Windows " + (word == L"-" ? std::string() : utf8(word));
    const ReplyEnvelope reply = s.call("getPlatformVersion", Value());
    check(reply == ReplyEnvelope::success(expected), "getPlatformVersion is \"" + expected + "\"",
          describe(reply));
    return g_failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"checks" && argc == 2) return runChecks();
    if (mode == L"version" && argc == 3) return runVersion(argv[2]);
    std::fprintf(stderr, "usage: plugin_host_test.exe checks | version WORD\n");
    return 2;
}
