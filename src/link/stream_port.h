// TStreamPort: a serial master or TCP converter as the link uses it. It owns the byte
// stream and a reader thread that feeds the frame assembler and hands every answer to the
// link, as the socket's receive thread hands it a datagram.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/frame_assembler.h"
#include "platform/byte_stream.h"
#include "platform/platform.h"

namespace korvex::link {

class TStreamPort {
public:
    using TAnswerHandler = std::function<void(const uint8_t *data, size_t length)>;

    // Starts reading at once; `answer` runs on the reader thread.
    TStreamPort(std::unique_ptr<platform::IByteStream> stream, platform::IClock &clock, TStreamTiming timing,
                bool echo_cancel, TAnswerHandler answer);
    ~TStreamPort();  // the reader has ended when this returns
    TStreamPort(const TStreamPort &) = delete;
    TStreamPort &operator=(const TStreamPort &) = delete;

    // One request: whatever the previous exchange left is dropped first. False when the
    // stream could not take it (or is lost).
    bool Send(const uint8_t *data, size_t length);
    // The device went away or the converter closed the connection.
    bool Lost() const { return lost_; }

private:
    void Read_Loop();

    std::unique_ptr<platform::IByteStream> stream_;
    platform::IClock &clock_;
    TAnswerHandler answer_;
    mutable std::mutex lock_;  // the assembler: fed by the reader, reset by a send
    TFrameAssembler assembler_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::thread reader_;
};

}  // namespace korvex::link
