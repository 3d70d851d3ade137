// A pipe's reader on the console that the writer shares, as `kirven | more`
// is on Windows: runs kirven.exe (beside this program) on this console with
// its standard output into a pipe, writes the first 60 bytes of the pipe to
// the console while the run goes on, and the rest once the run has ended.
// Its exit status is kirven.exe's.
#include <windows.h>

#include <string>

namespace {

// Copies what one read of the pipe gives, at most `most` bytes, to `to`:
// the count copied, 0 at the pipe's end.
DWORD copy_some(HANDLE from, HANDLE to, DWORD most) {
    char chunk[4096];
    DWORD got = 0;
    if (!::ReadFile(from, chunk, most < sizeof chunk ? most : sizeof chunk, &got, nullptr)) {
        return 0;
    }
    DWORD written = 0;
    ::WriteFile(to, chunk, got, &written, nullptr);
    return got;
}

}  // namespace

int main() {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    program = program.substr(0, program.rfind(L'\\') + 1) + L"kirven.exe";

    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    if (!::CreatePipe(&pipe_read, &pipe_write, &inherit, 0)) {
        return 200;
    }
    ::SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = pipe_write;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"";
    if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return 201;
    }
    ::CloseHandle(pipe_write);
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (DWORD left = 60; left > 0;) {
        const DWORD got = copy_some(pipe_read, out, left);
        if (got == 0) {
            break;
        }
        left -= got;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    while (copy_some(pipe_read, out, 4096) > 0) {
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::CloseHandle(pipe_read);
    return static_cast<int>(status);
}
