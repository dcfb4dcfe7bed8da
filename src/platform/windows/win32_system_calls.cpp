// The real Windows system calls under WindowsOs: CreateProcessW, ShellExecuteExW,
// SHGetKnownFolderPath, WinVerifyTrust, the toolhelp process snapshot.
#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "platform/windows/portable/command_line.h"
#include "platform/windows/portable/windows_os.h"

namespace platform::windows {
namespace {

// Converts in two passes, one to measure and one to fill. The length is passed explicitly, so no
// terminator is counted in the result. Empty text returns early because MultiByteToWideChar treats
// a length of 0 as an error.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// Used for every kind of UTF-16 text here, such as system messages, signer names and command
// lines, so a change to path_text reaches more than paths.
std::string narrow(const std::wstring& text) { return path_text(fs::path(text)); }

// Takes the code as a parameter so callers can save GetLastError() before cleanup calls overwrite
// it. A code without a system message still gives usable text: 12345678 would become "error (os
// error 12345678)".
std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a new pointer through this argument, hence the cast
  // of &buffer, and the memory has to go back through LocalFree. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, since no arguments are supplied for them.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer != nullptr) message = trim_text(narrow(std::wstring(buffer, length)));
  if (buffer != nullptr) ::LocalFree(buffer);
  if (message.empty()) message = "error";
  return message + " (os error " + std::to_string(code) + ")";
}

// Console programs write to a pipe in the OEM code page (Windows PowerShell 5.1, tasklist), so
// a Chinese path would not read back as UTF-8. Output that is valid UTF-8 stays as it is.
std::string console_output_to_utf8(const std::string& bytes) {
  if (bytes.empty() || lossy_utf8(bytes) == bytes) return bytes;
  int length = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (length <= 0) return bytes;
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
  return narrow(text);
}

// Decides how CreateProcessW finds the program. "tasklist" has no separator, so the application
// name stays null and Windows searches for it by the first word of the command line.
// "C:\tools\a.exe" is passed as the application name and runs exactly that file.
bool has_separator(const std::string& program) { return program.find_first_of("\\/") != std::string::npos; }

// Closes its handle at scope end. Both null and INVALID_HANDLE_VALUE count as empty, because
// OpenProcess fails with the first and CreateFileW with the second. reset() clears the value, so
// calling it early and again from the destructor closes once. Do not copy one: both copies would
// close the same handle.
struct Handle {
  HANDLE value = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) ::CloseHandle(value);
    value = nullptr;
  }
};

class Win32SystemCalls final : public SystemCalls {
 public:
  // Runs a program to its end and collects its standard output. Failures before the process exists
  // are reported in result.error; once it was created, started is true and the exit code tells the
  // rest.
  RunResult run_and_wait(const ProgramRun& run) override {
    RunResult result;
    auto line = build_command_line(run.program, run.args);
    if (!line) {
      result.error = error_text(ERROR_INVALID_PARAMETER);
      return result;
    }
    // TRUE makes both pipe ends inheritable. The read end loses that flag again right after
    // creation, since only this process reads from it.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end, write_end, null_in;
    if (!::CreatePipe(&read_end.value, &write_end.value, &inheritable, 0)) {
      result.error = error_text(::GetLastError());
      return result;
    }
    ::SetHandleInformation(read_end.value, HANDLE_FLAG_INHERIT, 0);
    // NUL serves as standard input and standard error: a child that reads gets end of file at once
    // instead of waiting, and its error output is discarded, so result.output holds standard
    // output alone.
    null_in.value = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr);

    // Only the two standard handles are inherited, so concurrent runs do not keep each
    // other's pipes open.
    HANDLE inherited[2] = {write_end.value, null_in.value};
    // The first call is expected to fail; it only reports how many bytes the attribute list needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    // If NUL could not be opened, the list is cut to sizeof(HANDLE), which leaves just the pipe,
    // because an invalid handle in it would make process creation fail. The list stores a pointer
    // to `inherited`, so that array must live until CreateProcessW returns.
    bool have_list = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                     ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                 null_in.value != INVALID_HANDLE_VALUE ? sizeof inherited : sizeof(HANDLE),
                                                 nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = write_end.value;
    startup.StartupInfo.hStdInput = null_in.value;
    startup.StartupInfo.hStdError = null_in.value;
    if (have_list) startup.lpAttributeList = attributes;

    // CreateProcessW may write into the command line, so it needs this mutable buffer and not a
    // constant string.
    std::wstring command = wide(*line);
    std::wstring application = has_separator(run.program) ? wide(run.program) : std::wstring();
    std::wstring folder = wide(run.working_dir);
    PROCESS_INFORMATION process{};
    DWORD flags = run.creation_flags | CREATE_UNICODE_ENVIRONMENT | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL created = ::CreateProcessW(application.empty() ? nullptr : application.c_str(), command.data(), nullptr, nullptr,
                                    TRUE, flags, nullptr, folder.empty() ? nullptr : folder.c_str(),
                                    &startup.StartupInfo, &process);
    // Saved at once, because the cleanup calls that follow can change the last error.
    DWORD create_error = ::GetLastError();
    if (have_list) ::DeleteProcThreadAttributeList(attributes);
    // Our copy of the write end must be closed before reading. While it is open the pipe never
    // reports its end, and the loop would hang after the child has exited.
    write_end.reset();
    null_in.reset();
    if (!created) {
      result.error = error_text(create_error);
      return result;
    }
    result.started = true;
    char buffer[4096];
    DWORD got = 0;
    // Reading comes before waiting: a child that fills the pipe blocks until someone drains it, so
    // waiting first could deadlock. The loop ends when the last holder of the write end closes it,
    // which may be a process the child started and passed the handle to.
    while (::ReadFile(read_end.value, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      result.output.append(buffer, got);
    }
    // Converted only once all chunks are joined, since a multibyte character can be split across
    // two 4096-byte reads.
    result.output = console_output_to_utf8(result.output);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    // The unsigned code is reinterpreted as signed, so a crash with 0xC0000005 shows up as
    // -1073741819.
    result.exit_code = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
  }

  // Launches without waiting and lets the child inherit no handles. Success means only that the
  // process was created; closing both handles does not end it, and its exit code is not observed.
  vornic::Result<void> start(const ProgramRun& run) override {
    auto line = build_command_line(run.program, run.args);
    if (!line) return vornic::fail(error_text(ERROR_INVALID_PARAMETER));
    std::wstring command = wide(*line);
    std::wstring application = has_separator(run.program) ? wide(run.program) : std::wstring();
    std::wstring folder = wide(run.working_dir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.empty() ? nullptr : application.c_str(), command.data(), nullptr, nullptr, FALSE,
                          run.creation_flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
      return vornic::fail(error_text(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return {};
  }

  vornic::Result<void> shell_open(const std::string& item, const std::string& working_dir) override {
    // ShellExecuteExW reads up to the first null character, so "a\0b" would open "a". Such an item
    // is refused instead.
    if (item.find('\0') != std::string::npos) return vornic::fail(error_text(ERROR_INVALID_PARAMETER));
    // Opening an item can hand the work to shell extensions that need COM on this thread.
    HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    std::wstring file = wide(item);
    std::wstring folder = wide(working_dir);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC makes the call finish its work before returning, which matters because COM may be
    // shut down on this thread right afterwards. FLAG_NO_UI suppresses the system's error box, so
    // a failure reaches the caller as text.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    BOOL opened = ::ShellExecuteExW(&info);
    DWORD error = ::GetLastError();
    // Each successful initialisation must be balanced, including S_FALSE for a thread that already
    // had COM. If the thread uses another threading model, CoInitializeEx fails and there is
    // nothing to undo.
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!opened) return vornic::fail(error_text(error));
    return {};
  }

  std::optional<std::string> env(const std::string& name) const override {
    std::wstring key = wide(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    // Only ERROR_ENVVAR_NOT_FOUND counts as unset; any other zero gives an empty string. The last
    // error is cleared beforehand so a stale code cannot decide this.
    if (size == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::wstring value(size, L'\0');
    // The measuring call counts the terminator and this one does not: for "abc" size is 4 and
    // length is 3, and the resize drops the extra null.
    DWORD length = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(length);
    return narrow(value);
  }

  std::optional<std::string> known_folder(KnownFolder folder) const override {
    // USERPROFILE names the same folder for every real session; honouring it first lets a
    // test (or a portable setup) move the profile the way HOME moves it elsewhere.
    if (folder == KnownFolder::Profile) {
      auto profile = env("USERPROFILE");
      std::error_code error;
      // The error_code overload keeps is_directory from throwing. An unset, empty or non-directory
      // value falls through to the shell's answer.
      if (profile && !profile->empty() && fs::is_directory(text_path(*profile), error)) return profile;
    }
    PWSTR path = nullptr;
    // Every value other than Profile is treated as Downloads, so a new KnownFolder needs its own
    // case here.
    const KNOWNFOLDERID& id = folder == KnownFolder::Profile ? FOLDERID_Profile : FOLDERID_Downloads;
    HRESULT found = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(found) && path != nullptr) out = narrow(path);
    ::CoTaskMemFree(path);
    return out;
  }

  std::string temp_dir() const override {
    wchar_t buffer[MAX_PATH + 2];
    DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
    // Trailing separators are removed, but not below three characters: "C:\Temp\" becomes
    // "C:\Temp", while "C:\" stays, since "C:" alone would mean the current folder of that drive.
    std::wstring path(buffer, length);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return narrow(path);
  }

  // Two conditions must hold: Windows accepts the file's signature, and the display name on the
  // signing certificate equals `publisher` exactly, including case.
  vornic::Result<void> verify_signature(const std::string& file, const std::string& publisher) override {
    std::wstring path = wide(file);
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // VERIFY keeps the provider's state alive in hWVTStateData so the signer can be read from it.
    // The same structure must later go through a CLOSE call to release it.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    std::string signer;
    if (status == ERROR_SUCCESS) {
      CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
      CRYPT_PROVIDER_SGNR* sgnr = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
      // Entry 0 of the chain is the signer's own certificate; the issuers come after it.
      if (sgnr != nullptr && sgnr->csCertChain > 0 && sgnr->pasCertChain != nullptr && sgnr->pasCertChain[0].pCert) {
        PCCERT_CONTEXT certificate = sgnr->pasCertChain[0].pCert;
        DWORD size = ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
        std::wstring name(size, L'\0');
        ::CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
        if (!name.empty() && name.back() == L'\0') name.pop_back();
        signer = narrow(name);
      }
    }
    // Runs after a failed check too, and its result is ignored so that status keeps the verdict.
    // The signer name has already been copied, because the certificate belongs to the state
    // released here.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS) {
      char code[16];
      // The cast prints the negative status as the familiar hex code; an unsigned file, for
      // example, gives 0x800B0100.
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return vornic::fail(std::string("文件没有有效的数字签名 (") + code + ")");
    }
    if (signer != publisher) return vornic::fail("签名者为 \"" + signer + "\"，不是 \"" + publisher + "\"");
    return {};
  }

  // A failed snapshot yields an empty list, so an empty result does not prove that nothing runs.
  std::vector<ProcessImage> list_processes() override {
    std::vector<ProcessImage> out;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
      ProcessImage process;
      process.pid = entry.th32ProcessID;
      process.image = narrow(entry.szExeFile);
      // A process that may not be opened is still listed with its pid and image name; only its
      // path is not filled in.
      if (HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
        std::wstring path(32768, L'\0');
        DWORD length = static_cast<DWORD>(path.size());
        if (::QueryFullProcessImageNameW(handle, 0, path.data(), &length)) {
          path.resize(length);
          process.path = narrow(path);
        }
        ::CloseHandle(handle);
      }
      out.push_back(std::move(process));
    }
    ::CloseHandle(snapshot);
    return out;
  }

  // No value means the command line could not be read; an empty string means the process reported
  // an empty one. Callers should keep the two apart.
  std::optional<std::string> process_command_line(std::uint32_t pid) override {
    // NtQueryInformationProcess is ntdll's own; loaded by name so a system without it only
    // reads no command lines.
    using Query = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    // Looked up once, on the first call, and kept for later ones, even when the result is null.
    static const Query query = [] {
      HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
      FARPROC found = ntdll != nullptr ? ::GetProcAddress(ntdll, "NtQueryInformationProcess") : nullptr;
      return reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
    }();
    if (query == nullptr) return std::nullopt;
    constexpr ULONG kProcessCommandLineInformation = 60;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    constexpr LONG kBufferOverflow = static_cast<LONG>(0x80000005);
    constexpr LONG kBufferTooSmall = static_cast<LONG>(0xC0000023);
    Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
    if (process.value == nullptr) return std::nullopt;
    // The answer is a UNICODE_STRING whose text follows it in the same buffer.
    std::vector<ULONG_PTR> buffer(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ULONG size = static_cast<ULONG>(buffer.size() * sizeof(ULONG_PTR));
      ULONG needed = 0;
      const LONG status = query(process.value, kProcessCommandLineInformation, buffer.data(), size, &needed);
      if (status == kInfoLengthMismatch || status == kBufferOverflow || status == kBufferTooSmall) {
        // Retrying makes sense only if the system asks for more than was offered. Requests above 1
        // MiB (1048576 bytes) are refused, which bounds the allocation.
        if (needed <= size || needed > 1u << 20) return std::nullopt;
        // Rounds up to whole elements: with 8-byte elements, 5000 needed bytes give 625 + 1 = 626
        // elements, or 5008 bytes.
        buffer.resize(needed / sizeof(ULONG_PTR) + 1);
        continue;
      }
      if (status < 0 || size < sizeof(UNICODE_STRING)) return std::nullopt;
      const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      const auto* begin = reinterpret_cast<const unsigned char*>(buffer.data());
      const auto* chars = reinterpret_cast<const unsigned char*>(text->Buffer);
      if (text->Length == 0) return std::string();
      // The text must lie wholly inside our buffer before it is read. Length counts bytes, not
      // characters, hence the division by sizeof(wchar_t) below.
      if (chars == nullptr || chars < begin || chars + text->Length > begin + size) return std::nullopt;
      return narrow(std::wstring(text->Buffer, text->Length / sizeof(wchar_t)));
    }
    return std::nullopt;
  }

  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  // _Exit ends the process without running static destructors or atexit handlers, so threads still
  // at work do not see the shared objects destroyed.
  void exit_process(int code) override { std::_Exit(code); }
};

}  // namespace
}  // namespace platform::windows

namespace platform {

// Both objects are created on the first call and shared by all callers. calls must stay above
// instance, which keeps a reference to it; statics are destroyed in reverse order, so the
// reference holds to the end.
Os& native_os() {
  static windows::Win32SystemCalls calls;
  static windows::WindowsOs instance(calls);
  return instance;
}

}  // namespace platform
