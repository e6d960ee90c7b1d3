// How the last scan of a kind went: how it ended, whether the gateway confirmed the switch
// back, what became of the scan result file, and the counters of the scan's exchanges. The
// scan machine that runs keeps it; the host reads a copy at any time.
//
// The end is published in one step with the list's lock held (Finish_Scan), before FInScan
// is cleared, and the file's fate is added before the outcome's lock is released: a host
// that sees In_Scan return 0 and then asks for the outcome waits for the file and reads
// the final outcome, never a half of it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvex::engine {

// The values are those of the public header's KORVEX_ENDED_*, KORVEX_PHASE_*,
// KORVEX_RESTORE_* and KORVEX_FILE_*.
enum class TEnded : int32_t {
    None = 0,
    Running = 1,
    Completed = 2,
    Stopped = 3,
    Aborted = 4,
    Not_Confirmed = 5,  // the gateway did not confirm its analyzer or configuration mode
    Radio_Setup = 6,    // an exchange of the radio set-up or of a key loading failed
    Socket = 7,         // the socket could not be bound or activated
    Failure = 8,        // an internal failure ended the scan
    // A serial master or a TCP converter:
    No_Device = 9,         // the serial device does not exist
    Device_Busy = 10,      // another program holds the serial device
    Device_Refused = 11,   // the serial device cannot be opened or set up
    Not_Connected = 12,    // the converter refused or did not accept the connection in time
    Connection_Lost = 13,  // the converter closed the connection, or the device went away
};
enum class TPhase : int32_t { None = 0, Module_Query = 1, Module_Setup = 2, Key_Loading = 3 };
enum class TRestore : int32_t { Not_Tried = 0, Confirmed = 1, Not_Confirmed = 2 };
enum class TFileState : int32_t { None = 0, Pending = 1, Written = 2, Not_Written = 3 };

// The exchange that ended a scan: the datagram sent last, the state that waited, and the
// answer refused (its first bytes), or none when the time-out came first.
struct TFailedExchange {
    TPhase Phase = TPhase::None;
    int32_t Exchange = 0;
    int32_t State = 0;
    int32_t Answer_Length = 0;  // -1: no answer
    std::array<uint8_t, 32> Answer{};
};

// The counters the machines keep; the link counts what it sends and takes itself.
struct TScanCounters {
    std::atomic<uint32_t> Timeouts{0};
    std::atomic<uint32_t> Refused_Checksum{0};
    std::atomic<uint32_t> Refused_Length{0};
    std::atomic<uint32_t> Collisions{0};
    std::atomic<uint32_t> Telegrams_Received{0};
    std::atomic<uint32_t> Telegrams_Dropped{0};
    void Reset() {
        for (auto *c :
             {&Timeouts, &Refused_Checksum, &Refused_Length, &Collisions, &Telegrams_Received, &Telegrams_Dropped})
            c->store(0);
    }
};

struct TScanEnd {
    TEnded Ended = TEnded::None;
    // The first cause of a scan's end is the one reported.
    void End_Because(TEnded cause) {
        if (Ended == TEnded::Running || Ended == TEnded::None) Ended = cause;
    }
    TFailedExchange Failed;
    TRestore Restore = TRestore::Not_Tried;
    int32_t Restore_Attempts = 0;
    TFileState File = TFileState::None;
    std::string File_Error;  // with Not_Written: why
    int32_t Records = 0;     // in the list when the scan ended
    // The link's counts (it counts for the scan that connected it last), taken at the end.
    uint32_t Link_Sent = 0, Link_Taken = 0, Link_Refused_Sender = 0, Link_Refused_Length = 0;
    // The gateway as the host named it and the port talked to, as the start gave them
    // (a serial device: its name, port 0).
    std::string Gateway;
    uint16_t Port = 0;
    // Over a serial master or a TCP converter: no gateway to switch back, and the system's
    // words for a device or connection that failed.
    bool Direct = false;
    std::string Link_Detail;
};

// The last of a scan's end before it is published: the switch-back commands sent (not
// confirmed unless a confirmation came) and what the link counted, whose counters have the
// members of link::TLinkCounters.
template <class Link_Counters>
void Close_End(TScanEnd &end, int32_t restore_attempts, const Link_Counters &link) {
    end.Restore_Attempts = restore_attempts;
    if (end.Restore != TRestore::Confirmed) end.Restore = TRestore::Not_Confirmed;
    end.Link_Sent = link.Sent;
    end.Link_Taken = link.Taken;
    end.Link_Refused_Sender = link.Refused_Sender;
    end.Link_Refused_Length = link.Refused_Length;
}

class TScanOutcome {
public:
    // A scan of this kind starts: running, counters from zero. `file_asked`: a result path is set.
    void Begin(bool file_asked, const std::string &gateway, uint16_t port) {
        std::lock_guard<std::mutex> lock(lock_);
        end_ = TScanEnd{};
        end_.Ended = TEnded::Running;
        end_.Gateway = gateway;
        end_.Port = port;
        end_.File = file_asked ? TFileState::Pending : TFileState::None;
        Counters.Reset();
    }
    TScanEnd Snapshot() const {
        std::lock_guard<std::mutex> lock(lock_);
        return end_;
    }
    // The lock that Finish_Scan holds from publishing the end to the file's fate. Last in
    // the lock order: nothing else is taken while it is held.
    std::mutex &Lock() { return lock_; }
    TScanEnd &End_Locked() { return end_; }
    // Publishes a scan's end, keeping what the start recorded.
    void Publish_Locked(TScanEnd end) {
        end.Gateway = std::move(end_.Gateway);
        end.Port = end_.Port;
        end_ = std::move(end);
    }

    TScanCounters Counters;

private:
    mutable std::mutex lock_;
    TScanEnd end_;
};

}  // namespace korvex::engine
