// The steps of a safe file replacement on Windows: a new file by _wopen(_O_EXCL) beside the
// destination, stdio for writing, FlushFileBuffers, MoveFileExW with write-through.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/stdio_file_system.h"
#include "platform/windows/wide_text.h"

namespace korvex::platform {

namespace {

// Replaces files whole and reads them whole, with UTF-8 paths widened for each system call. A
// replacement starts with Resolve_Target, since a move onto a link would replace the link and not
// the file behind it. Create_Temporary then opens a file beside that target, which is written
// through stdio, flushed by Sync, closed, and moved into place by Replace. The close must come
// before the move, because the C runtime's open does not share the file for renaming.
// Read_Regular_File stands apart and shares no state with these steps.
class WindowsFileSystem final : public StdioFileSystem {
public:
    bool Resolve_Target(const std::string &path, std::string &target) override {
        const std::wstring wide = Wide_From_Utf8(path);
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            target = path;  // a new file
            return true;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            target = path;
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        }
        // A symbolic link: its final target, as the system resolves it on opening.
        HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // The open follows the link, so one whose target is gone is refused here and not taken for
        // a new file.
        if (h == INVALID_HANDLE_VALUE) return false;
        std::wstring final_path(MAX_PATH, L'\0');
        DWORD n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // A buffer that is too small makes the call return the size it needs: a path of 300
        // characters does not fit in 260, so the buffer grows and the call is repeated.
        if (n >= final_path.size()) {
            final_path.resize(n + 1);
            n = GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        BY_HANDLE_FILE_INFORMATION info{};
        const bool is_file =
            GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        CloseHandle(h);
        // Judged after CloseHandle, so that no return leaks the handle. n is 0 on failure, and
        // still too large if the path grew between the calls.
        if (!is_file || n == 0 || n >= final_path.size()) return false;
        final_path.resize(n);
        // "\\?\C:\..." names a drive path; the long-path prefix is dropped for it.
        if (final_path.rfind(L"\\\\?\\", 0) == 0 && final_path.size() > 5 && final_path[5] == L':')
            final_path.erase(0, 4);
        // A share's path, \\?\UNC\..., has 'N' at index 5 and so keeps its prefix.
        target = Utf8_From_Wide(final_path);
        return true;
    }

    // The caller gets an open stream to close, and its name in temporary. For C:\data\a.xml,
    // process 1234 and counter 7 give C:\data\.a.xml.1234.7.tmp.
    Handle Create_Temporary(const std::string &beside, std::string &temporary) override {
        static std::atomic<unsigned> counter{0};
        const size_t slash = beside.find_last_of("/\\");
        const std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
        // The destination's name, cut so that the temporary name stays within the limits
        // of a file name whatever the destination's length.
        const std::string name = (slash == std::string::npos ? beside : beside.substr(slash + 1)).substr(0, 100);
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                        std::to_string(counter++) + ".tmp";
            const int fd = _wopen(Wide_From_Utf8(temporary).c_str(),
                                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
            if (fd < 0) {
                // The name is taken, perhaps by a leftover of an earlier process with the same id;
                // the next counter value is tried. Other errors end the attempt at once.
                if (errno == EEXIST) continue;
                return nullptr;
            }
            std::FILE *f = _fdopen(fd, "wb");
            if (f == nullptr) {
                // A failed _fdopen leaves fd with us, and the file must be closed before it can be
                // deleted.
                _close(fd);
                DeleteFileW(Wide_From_Utf8(temporary).c_str());
                return nullptr;
            }
            return f;
        }
        return nullptr;
    }

    // Reaches only what the system already holds: the stream's own buffer has to be flushed with
    // fflush first.
    bool Sync(Handle file) override {
        const intptr_t os = _get_osfhandle(_fileno(Stream(file)));
        return os != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(os)) != 0;
    }

    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    bool Replace(const std::string &from, const std::string &to) override {
        return MoveFileExW(Wide_From_Utf8(from).c_str(), Wide_From_Utf8(to).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool Remove(const std::string &path) override { return DeleteFileW(Wide_From_Utf8(path).c_str()) != 0; }
};

}  // namespace

IFileSystem &System_File_System() {
    static WindowsFileSystem fs;
    return fs;
}

// bytes holds content only on Ok; the other results leave it empty. A file of exactly limit bytes
// is accepted.
TFileRead Read_Regular_File(const std::string &path, size_t limit, std::string &bytes) {
    bytes.clear();
    if (path.empty()) return TFileRead::Missing;
    // Others may go on reading, writing and renaming it; a directory cannot be opened this way.
    const HANDLE h =
        CreateFileW(Wide_From_Utf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return TFileRead::Missing;
        // A folder fails to open with the same access error as a protected file; the attributes
        // tell them apart.
        const DWORD attributes = GetFileAttributesW(Wide_From_Utf8(path).c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return folder ? TFileRead::Not_Regular : TFileRead::Failed;
    }
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{h};
    // Pipes and character devices (CON, NUL, COM1) are no files to read to their end.
    if (GetFileType(h) != FILE_TYPE_DISK) return TFileRead::Not_Regular;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return TFileRead::Failed;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TFileRead::Not_Regular;
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > limit) return TFileRead::Too_Large;
    bytes.reserve(static_cast<size_t>(size));
    char chunk[65536];
    // The size above was a snapshot, as others may still write. With a limit of 100, a file that
    // grew from 90 to 120 bytes is caught by the check after the read.
    while (true) {
        DWORD n = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &n, nullptr)) {
            bytes.clear();
            return TFileRead::Failed;
        }
        if (n == 0) break;
        if (bytes.size() + n > limit) {
            bytes.clear();
            return TFileRead::Too_Large;
        }
        bytes.append(chunk, n);
    }
    return TFileRead::Ok;
}

}  // namespace korvex::platform
