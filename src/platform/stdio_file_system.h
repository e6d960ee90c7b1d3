// The steps both backends take through the C library once their temporary file is open
// as a stdio stream: writing, flushing its buffer, closing.
#pragma once

#include <cstdio>

#include "platform/file_replace.h"

namespace korvex::platform {

class StdioFileSystem : public IFileSystem {
public:
    bool Write(Handle file, const char *data, size_t length) override {
        return std::fwrite(data, 1, length, Stream(file)) == length;
    }
    bool Flush(Handle file) override { return std::fflush(Stream(file)) == 0; }
    bool Close(Handle file) override { return std::fclose(Stream(file)) == 0; }

protected:
    static std::FILE *Stream(Handle h) { return static_cast<std::FILE *>(h); }
};

}  // namespace korvex::platform
