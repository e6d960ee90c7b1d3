/*
 * Runs request and answer exchanges over a byte stream with one reader thread. Send resets the
 * assembler and writes on the caller's thread, while Read_Loop reads, feeds the assembler and
 * passes finished answers to the handler. Both use the assembler only under lock_; Read, Write and
 * the handler run outside it, so a waiting Read does not hold up a Send.
 */
#include "link/stream_port.h"

#include <algorithm>
#include <utility>

namespace korvex::link {

namespace {
// The reader looks at the stop request at least this often.
constexpr uint32_t Poll_Ms = 50;
}  // namespace

TStreamPort::TStreamPort(std::unique_ptr<platform::IByteStream> stream, platform::IClock &clock,
                         TStreamTiming timing, bool echo_cancel, TAnswerHandler answer)
    : stream_(std::move(stream)), clock_(clock), answer_(std::move(answer)), assembler_(timing, echo_cancel) {
    reader_ = std::thread([this] { Read_Loop(); });
}

TStreamPort::~TStreamPort() {
    stop_ = true;
    // Joined before the members the reader uses are destroyed.
    if (reader_.joinable()) reader_.join();
}

bool TStreamPort::Send(const uint8_t *data, size_t length) {
    if (lost_) return false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        stream_->Discard_Input();
        // Done before the write, so that an echo arriving at once is already expected.
        assembler_.Request_Sent(data, length);
    }
    return stream_->Write(data, length);
}

void TStreamPort::Read_Loop() {
    std::vector<uint8_t> buffer(4096);
    std::vector<uint8_t> answer;
    while (!stop_) {
        try {
            uint32_t wait = Poll_Ms;
            {
                std::lock_guard<std::mutex> lock(lock_);
                wait = std::min(wait, assembler_.Wait_Ms(clock_.Tick()));
            }
            const long n = stream_->Read(buffer.data(), buffer.size(), wait);
            if (n == platform::IByteStream::Stream_Lost) {
                lost_ = true;
                return;
            }
            bool due = false;
            {
                std::lock_guard<std::mutex> lock(lock_);
                const uint32_t now = clock_.Tick();
                if (n > 0) assembler_.Feed(buffer.data(), static_cast<size_t>(n), now);
                // Asked even when Read brought nothing, since silence makes an answer due: last
                // byte at 1000, gap 25, taken at 1025.
                due = assembler_.Take(now, answer);
            }
            if (due && !answer.empty()) answer_(answer.data(), answer.size());
        } catch (...) {
            // never ends the reader: an answer that could not be handed on is lost
        }
    }
}

}  // namespace korvex::link
