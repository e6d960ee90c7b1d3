// Replacing a file's content in one step, so that a reader (or a crash, or a full disk)
// never sees half a file: the bytes go to a new file beside the destination, are flushed
// and synced to the disk, and only then take the destination's place by one rename. On
// any failure the destination keeps its previous bytes and the new file is removed.
//
// A destination that is a symbolic link stays a link: the new file is written beside the
// link's final target and replaces that.
//
// The operating system is reached through IFileSystem, one call per step, so that tests can
// make any single step fail. Paths are UTF-8, as everywhere in the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::platform {

class IFileSystem {
public:
    using Handle = void *;  // an open file of the backend; nullptr for none

    virtual ~IFileSystem() = default;
    // The path the content is meant for: a symbolic link's final target, else the path.
    // False when a link cannot be followed (a loop, an unreadable link), and when the
    // target exists but is not a regular file (a folder, a device): a device cannot be
    // replaced by a file, and must never be.
    virtual bool Resolve_Target(const std::string &path, std::string &target) = 0;
    // Creates a new, empty file in the folder of `beside` under a name of its own; nullptr
    // when it cannot (folder missing or not writable, no space for the entry).
    virtual Handle Create_Temporary(const std::string &beside, std::string &temporary) = 0;
    virtual bool Write(Handle file, const char *data, size_t length) = 0;  // all or false
    virtual bool Flush(Handle file) = 0;                                   // the library's buffers to the system
    virtual bool Sync(Handle file) = 0;                                    // the system's buffers to the disk
    virtual bool Close(Handle file) = 0;                                   // always releases the handle
    // Puts `from` in the place of `to` in one step, replacing an existing `to`.
    virtual bool Replace(const std::string &from, const std::string &to) = 0;
    virtual bool Remove(const std::string &path) = 0;
};

// The operating system's.
IFileSystem &System_File_System();

// The file system the library writes through: the system's unless a test has put another
// in place. Set_File_System(nullptr) restores the system's.
IFileSystem &File_System();
void Set_File_System(IFileSystem *file_system);

// A replacement whose new content is handed in piece by piece, so that no one needs the
// whole of it in memory: the pieces go to the temporary file as they come, and Commit puts
// the file in the destination's place. Destroyed without a successful Commit, it removes
// the temporary and the destination keeps its previous bytes.
class TFileReplacement {
public:
    // Finds the destination's target and creates the temporary beside it; Failed() tells
    // when that could not be done.
    explicit TFileReplacement(const std::string &path);
    ~TFileReplacement();
    TFileReplacement(const TFileReplacement &) = delete;
    TFileReplacement &operator=(const TFileReplacement &) = delete;

    // True once any step has failed: every later call does nothing and Commit gives false.
    bool Failed() const { return failed_; }
    // Appends to the new content; false (now and from then on) when it cannot be written.
    bool Write(std::string_view bytes);
    // Flushes and syncs the new file and puts it in the destination's place. True when the
    // destination now holds exactly the bytes written; false when it holds its previous ones.
    bool Commit();

private:
    void Abandon() noexcept;

    IFileSystem &fs_;
    IFileSystem::Handle file_ = nullptr;
    std::string target_;
    std::string temporary_;
    bool failed_ = false;
    bool done_ = false;
};

// Writes the bytes as the whole new content of path, as described above, in pieces of
// File_Write_Chunk. True when the destination holds exactly these bytes; false when it
// holds its previous ones.
bool Replace_File_Content(const std::string &path, std::string_view bytes);

// The size of one Write call; the content of a larger file is written in pieces of it.
inline constexpr size_t File_Write_Chunk = 64 * 1024;

}  // namespace korvex::platform
