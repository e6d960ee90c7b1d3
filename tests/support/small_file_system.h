// A small tmpfs of its own for a test, so that a disk can be made to fill up. Mounting needs
// the right to mount (root in most containers); where it is missing, Mounted() is false and
// Why_Not() says why, for the test's skip message.
#pragma once

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace korvex::testing {

class SmallFileSystem {
public:
    explicit SmallFileSystem(int kilobytes) {
        dir_ = std::filesystem::temp_directory_path() / ("korvex_small_fs_" + std::to_string(std::random_device{}()));
        std::error_code ec;
        std::filesystem::create_directories(dir_, ec);
        const std::string options = "size=" + std::to_string(kilobytes) + "k";
        if (ec) {
            why_ = "cannot create " + dir_.string();
        } else if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("mounting a tmpfs is not allowed here (") + std::strerror(errno) + ")";
        } else {
            mounted_ = true;
        }
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool Mounted() const { return mounted_; }
    const std::string &Why_Not() const { return why_; }
    std::string File(const std::string &name) const { return (dir_ / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace korvex::testing
