// TMBusScanDecode: the scan engine as the library interface holds it. It puts the pieces
// together and owns them: the gateway link, the worker loop, the two scan machines (only
// one is active at a time) and their decoders, the scan flags and the scan result path.
// The slave lists belong to the library state and are handed in.
//
// Lock order. Whoever needs several of these locks takes them in this order, never the
// other way round:
//   1. the library's Lifecycle, Start and Save_Path locks (interface/library_state.h);
//   2. the answer buffer's lock (TGatewayLink): held by the receive thread while it stores
//      a datagram and decodes a telegram, and by the wireless machine for its whole step;
//   3. the wireless machine's Step_Lock: its steps and Insert_Wireless_Key;
//   4. a slave list's lock (TWiredSlaveList, TWirelessSlaveList): every read and change of
//      the list or its records;
//   5. the scan result path's lock (engine::TResultPath), alone, for a copy;
//   6. a scan outcome's lock (engine::TScanOutcome): held by the end of a scan from
//      publishing its end through writing the file (with 4 held), and for a copy.
// No host callback is ever called while a list lock is held. The receive thread holds the
// answer buffer's lock while the host's wireless callback runs, which is why a key handed
// in from inside that callback (Insert_Wireless_Key: 3, then 4) keeps the order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "decode/decoder.h"
#include "decode/slave_lists.h"
#include "engine/engine_loop.h"
#include "engine/scan_machine.h"
#include "link/gateway_link.h"
#include "wired/wired_scan.h"
#include "wireless/wireless_scan.h"

namespace korvex {

// What the engine needs from outside (clock, socket, name resolution); the real ones are
// the defaults.
using TEngineEnvironment = link::TLinkEnvironment;

constexpr int32_t Remote_TimeOut_Ms = 10000;

class TMBusScanDecode {
public:
    explicit TMBusScanDecode(TSlaveLists &lists, const TEngineEnvironment &env = {});
    ~TMBusScanDecode();  // ends and joins the worker when it was started
    TMBusScanDecode(const TMBusScanDecode &) = delete;
    TMBusScanDecode &operator=(const TMBusScanDecode &) = delete;

    // ---- the worker ----
    // Starts the worker and returns once its set-up (socket, defaults) is complete.
    bool Start_Thread();
    // The set-up without a thread, for tests that step the machines themselves.
    bool Setup();
    // One pass of the loop without its sleeps: a step of the active machine.
    void Run_Pass() { loop_.Run_Pass(); }
    // The run event: set after every start, and by the end of the library.
    void Wake() { loop_.Wake(); }
    // DeInit_Scan's sequence after its abort and pause: FInScan cleared, the event set,
    // the exit requested; the destructor then joins.
    void Request_Exit() { loop_.Request_Exit(); }
    // Joins the worker and closes the link; what is left answers but no longer scans.
    void Shut_Down();

    // ---- scans ----
    // False while a scan runs. Over a serial master or a TCP converter (options'
    // Select_Hardware) `stream` says which and how; the host is then its name.
    bool Start_Scan(const wired::TWiredOptions &options, const std::string &host,
                    const link::TStreamTarget *stream = nullptr);
    bool Start_Scan_Wireless(const wireless::TWirelessOptions &options, const std::string &host);
    void Stop_Scan() { flags_.FStopScan = true; }
    void Abort_Scan() { flags_.FAbortScan = true; }
    bool In_Scan() const { return flags_.FInScan; }
    int32_t Result() const { return flags_.FResult; }
    bool Insert_Wireless_Key(int32_t Index, const uint8_t Key[16]) { return wireless_.Insert_Wireless_Key(Index, Key); }
    bool Take_New_Frame() { return wireless_.Take_New_Frame(); }

    // UTF-8 path of the scan result file, for the running or the next scan.
    void Set_SaveXMLFile(const std::string &path) { result_path_.Set(path); }
    std::string Get_SaveXMLFile() const { return result_path_.Get(); }

    // ---- the parts, for tests and the exports ----
    engine::TScanFlags &Flags() { return flags_; }
    // How the last scan of each kind went; Begin() at every start of its kind.
    engine::TScanOutcome &Wired_Outcome() { return wired_outcome_; }
    engine::TScanOutcome &Wireless_Outcome() { return wireless_outcome_; }
    link::TGatewayLink &Link() { return link_; }
    wired::TWiredScan &Wired() { return wired_; }
    wireless::TWirelessScan &Wireless() { return wireless_; }
    engine::TEngineLoop &Loop() { return loop_; }
    TSlaveLists &Lists() { return lists_; }
    // Both decoders take the same regional settings and clock.
    void Set_Decoder_Inputs(const TRegionalSettings &regional, const std::function<TLocalDateTime()> &now);

private:
    TSlaveLists &lists_;
    engine::TScanFlags flags_;
    engine::TResultPath result_path_;
    engine::TScanOutcome wired_outcome_;
    engine::TScanOutcome wireless_outcome_;
    link::TGatewayLink link_;
    TDecoder wired_decoder_;
    TDecoder wireless_decoder_;
    wired::TWiredScan wired_;
    wireless::TWirelessScan wireless_;
    platform::IClock &clock_;
    engine::TEngineLoop loop_;  // last: the worker ends before anything it uses
};

}  // namespace korvex
