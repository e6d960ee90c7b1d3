// The order of the steps of a safe replacement; the steps themselves are the backend's.
#include "platform/file_replace.h"

#include <atomic>
#include <utility>

namespace korvex::platform {

namespace {

std::atomic<IFileSystem *> Current_File_System{nullptr};

}  // namespace

IFileSystem &File_System() {
    IFileSystem *fs = Current_File_System.load();
    return fs != nullptr ? *fs : System_File_System();
}

void Set_File_System(IFileSystem *file_system) { Current_File_System.store(file_system); }

TFileReplacement::TFileReplacement(const std::string &path) : fs_(File_System()) {
    failed_ = path.empty() || !fs_.Resolve_Target(path, target_);
    if (!failed_) file_ = fs_.Create_Temporary(target_, temporary_);
    if (file_ == nullptr) {
        failed_ = true;
        temporary_.clear();  // none was made
    }
}

TFileReplacement::~TFileReplacement() { Abandon(); }

void TFileReplacement::Abandon() noexcept {
    if (!done_) failed_ = true;
    done_ = true;
    // Called from the destructor too, also after a step threw, so it must not throw (a
    // backend may allocate to convert the path); the temporary would then stay, while the
    // destination is intact anyway.
    try {
        if (file_ != nullptr) fs_.Close(std::exchange(file_, nullptr));
        if (!temporary_.empty()) fs_.Remove(std::exchange(temporary_, std::string()));
    } catch (...) {
    }
}

bool TFileReplacement::Write(std::string_view bytes) {
    if (failed_ || done_) return false;
    if (!bytes.empty() && !fs_.Write(file_, bytes.data(), bytes.size())) Abandon();
    return !failed_;
}

bool TFileReplacement::Commit() {
    if (failed_ || done_) return false;
    // Flushed and synced before the rename: after it, the new name must never stand for
    // bytes that are not yet on the disk.
    bool ok = fs_.Flush(file_) && fs_.Sync(file_);
    const bool closed = fs_.Close(std::exchange(file_, nullptr));  // a full disk may show only here
    ok = ok && closed && fs_.Replace(temporary_, target_);
    if (ok) temporary_.clear();  // it is the destination now
    done_ = true;
    failed_ = !ok;
    Abandon();  // a temporary that did not take the destination's place goes
    return ok;
}

bool Replace_File_Content(const std::string &path, std::string_view bytes) {
    TFileReplacement replacement(path);
    for (size_t at = 0; at < bytes.size(); at += File_Write_Chunk)
        if (!replacement.Write(bytes.substr(at, File_Write_Chunk))) return false;
    return replacement.Commit();
}

}  // namespace korvex::platform
