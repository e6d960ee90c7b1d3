// The order of the steps of a safe replacement; the steps themselves are the backend's.
#include "platform/file_replace.h"

#include <algorithm>
#include <atomic>

namespace korvex::platform {

namespace {

std::atomic<IFileSystem *> Current_File_System{nullptr};

}  // namespace

IFileSystem &File_System() {
    IFileSystem *fs = Current_File_System.load();
    return fs != nullptr ? *fs : System_File_System();
}

void Set_File_System(IFileSystem *file_system) { Current_File_System.store(file_system); }

bool Replace_File_Content(const std::string &path, std::string_view bytes) {
    if (path.empty()) return false;
    IFileSystem &fs = File_System();
    std::string target;
    if (!fs.Resolve_Target(path, target)) return false;

    std::string temporary;
    IFileSystem::Handle file = fs.Create_Temporary(target, temporary);
    if (file == nullptr) return false;

    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += File_Write_Chunk)
        ok = fs.Write(file, bytes.data() + at, std::min(File_Write_Chunk, bytes.size() - at));
    // Flushed and synced before the rename: after it, the new name must never stand for
    // bytes that are not yet on the disk.
    ok = ok && fs.Flush(file) && fs.Sync(file);
    const bool closed = fs.Close(file);  // a full disk may show only here
    ok = ok && closed && fs.Replace(temporary, target);
    if (!ok) fs.Remove(temporary);
    return ok;
}

}  // namespace korvex::platform
