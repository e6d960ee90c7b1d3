// The steps of a safe file replacement on posix: a new file by open(O_EXCL) beside the
// destination, stdio for writing, fsync, rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/stdio_file_system.h"

namespace korvex::platform {

namespace {

std::string Folder_Of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class PosixFileSystem final : public StdioFileSystem {
public:
    bool Resolve_Target(const std::string &path, std::string &target) override {
        // Follows the chain of links one by one (the last component only: folders on the
        // way are resolved by the system itself); a relative link counts from its folder.
        std::string current = path;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (lstat(current.c_str(), &st) != 0) {
                target = current;  // a new file
                return true;
            }
            if (!S_ISLNK(st.st_mode)) {
                target = current;
                return S_ISREG(st.st_mode);
            }
            std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
            const ssize_t n = readlink(current.c_str(), link.data(), link.size());
            if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
            link.resize(static_cast<size_t>(n));
            if (link[0] == '/') {
                current = link;
            } else {
                std::string relative = Folder_Of(current);
                relative += '/';
                relative += link;
                current = std::move(relative);
            }
        }
        return false;  // a loop of links
    }

    Handle Create_Temporary(const std::string &beside, std::string &temporary) override {
        static std::atomic<unsigned> counter{0};
        const size_t slash = beside.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
        // The destination's name, cut so that the temporary name stays within the limits
        // of a file name whatever the destination's length.
        const std::string name = (slash == std::string::npos ? beside : beside.substr(slash + 1)).substr(0, 100);
        // The destination's permissions when it exists, else those a new file gets (the
        // process's umask applies to 0666 as for any created file).
        struct stat st {};
        const bool exists = stat(beside.c_str(), &st) == 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = folder;
            temporary += '.';
            temporary += name;
            temporary += '.';
            temporary += std::to_string(getpid());
            temporary += '.';
            temporary += std::to_string(counter++);
            temporary += ".tmp";
            const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return nullptr;
            }
            if (exists) (void)fchmod(fd, st.st_mode & 07777);
            std::FILE *f = fdopen(fd, "wb");
            if (f == nullptr) {
                close(fd);
                unlink(temporary.c_str());
                return nullptr;
            }
            return f;
        }
        return nullptr;
    }

    bool Sync(Handle file) override { return fsync(fileno(Stream(file))) == 0; }

    bool Replace(const std::string &from, const std::string &to) override {
        // The folder is named before the rename: once the file is in place, nothing may fail
        // (an allocation failing there would report a replaced file as not replaced).
        const std::string folder = Folder_Of(to);
        if (rename(from.c_str(), to.c_str()) != 0) return false;
        // The new name on the disk too; the content is already there. A folder that cannot
        // be synced leaves the rename done all the same.
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)fsync(dir);
            close(dir);
        }
        return true;
    }

    bool Remove(const std::string &path) override { return unlink(path.c_str()) == 0; }
};

}  // namespace

IFileSystem &System_File_System() {
    static PosixFileSystem fs;
    return fs;
}

TFileRead Read_Regular_File(const std::string &path, size_t limit, std::string &bytes) {
    bytes.clear();
    if (path.empty()) return TFileRead::Missing;
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? TFileRead::Missing : TFileRead::Failed;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return TFileRead::Failed;
    if (!S_ISREG(st.st_mode)) return TFileRead::Not_Regular;
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) return TFileRead::Too_Large;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    while (true) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return TFileRead::Failed;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            bytes.clear();
            return TFileRead::Too_Large;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return TFileRead::Ok;
}

}  // namespace korvex::platform
