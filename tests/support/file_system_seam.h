// File systems for tests, put in the library's place for a scope: one that passes every
// step to the system's, one that makes one chosen step fail, and one that holds the first
// write until the test lets it go.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/file_replace.h"

namespace korvex::testing {

class PassThroughFileSystem : public platform::IFileSystem {
public:
    bool Resolve_Target(const std::string &path, std::string &target) override {
        return System().Resolve_Target(path, target);
    }
    Handle Create_Temporary(const std::string &beside, std::string &temporary) override {
        return System().Create_Temporary(beside, temporary);
    }
    bool Write(Handle file, const char *data, size_t length) override { return System().Write(file, data, length); }
    bool Flush(Handle file) override { return System().Flush(file); }
    bool Sync(Handle file) override { return System().Sync(file); }
    bool Close(Handle file) override { return System().Close(file); }
    bool Replace(const std::string &from, const std::string &to) override { return System().Replace(from, to); }
    bool Remove(const std::string &path) override { return System().Remove(path); }

protected:
    static platform::IFileSystem &System() { return platform::System_File_System(); }
};

enum class FileStep { Resolve, Create, Write, Flush, Sync, Close, Replace };

inline const char *File_Step_Name(FileStep s) {
    switch (s) {
        case FileStep::Resolve: return "Resolve";
        case FileStep::Create: return "Create";
        case FileStep::Write: return "Write";
        case FileStep::Flush: return "Flush";
        case FileStep::Sync: return "Sync";
        case FileStep::Close: return "Close";
        case FileStep::Replace: return "Replace";
    }
    return "?";
}

// Fails the nth call (from 1) of one step; the system does every other call. A failing
// Close still closes the file, as a close that reports an error does.
class FailingFileSystem final : public PassThroughFileSystem {
public:
    FailingFileSystem(FileStep step, int nth = 1) : step_(step), nth_(nth) {}
    int failures = 0;
    std::string last_temporary;

    bool Resolve_Target(const std::string &path, std::string &target) override {
        return !Fails(FileStep::Resolve) && PassThroughFileSystem::Resolve_Target(path, target);
    }
    Handle Create_Temporary(const std::string &beside, std::string &temporary) override {
        if (Fails(FileStep::Create)) return nullptr;
        Handle h = PassThroughFileSystem::Create_Temporary(beside, temporary);
        last_temporary = temporary;
        return h;
    }
    bool Write(Handle file, const char *data, size_t length) override {
        return !Fails(FileStep::Write) && PassThroughFileSystem::Write(file, data, length);
    }
    bool Flush(Handle file) override { return !Fails(FileStep::Flush) && PassThroughFileSystem::Flush(file); }
    bool Sync(Handle file) override { return !Fails(FileStep::Sync) && PassThroughFileSystem::Sync(file); }
    bool Close(Handle file) override {
        const bool closed = PassThroughFileSystem::Close(file);
        return !Fails(FileStep::Close) && closed;
    }
    bool Replace(const std::string &from, const std::string &to) override {
        return !Fails(FileStep::Replace) && PassThroughFileSystem::Replace(from, to);
    }

private:
    bool Fails(FileStep s) {
        if (s != step_ || ++calls_ != nth_) return false;
        ++failures;
        return true;
    }
    FileStep step_;
    int nth_;
    int calls_ = 0;
};

// Holds the first Write until Release(); Wait_Writing() returns once a write has begun.
class GatedFileSystem final : public PassThroughFileSystem {
public:
    bool Write(Handle file, const char *data, size_t length) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            writing_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return PassThroughFileSystem::Write(file, data, length);
    }
    template <typename Duration>
    bool Wait_Writing(Duration limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return writing_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool writing_ = false;
    bool released_ = false;
};

// A file's bytes (empty when it cannot be read), and a file made of these bytes.
inline std::string Read_Bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void Write_Bytes(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The library writes through `fs` for the scope's lifetime.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(platform::IFileSystem &fs) { platform::Set_File_System(&fs); }
    ~ScopedFileSystem() { platform::Set_File_System(nullptr); }
    ScopedFileSystem(const ScopedFileSystem &) = delete;
    ScopedFileSystem &operator=(const ScopedFileSystem &) = delete;
};

}  // namespace korvex::testing
