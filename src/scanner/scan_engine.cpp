#include "scanner/scan_engine.h"

#include <utility>

#include "platform/platform.h"
#include "scanner/decoder_host.h"

namespace korvex {

TMBusScanDecode::TMBusScanDecode(TSlaveLists &lists, const TEngineEnvironment &env)
    : lists_(lists),
      link_(env),
      wired_(link_, flags_, lists.Wired, result_path_, wired_decoder_, wired_outcome_),
      wireless_(link_, flags_, lists.Wireless, result_path_, wireless_decoder_, wireless_outcome_),
      clock_(*env.Clock),
      loop_(clock_, flags_) {
    wired_decoder_.MBusType = mtWired;
    wireless_decoder_.MBusType = mtWireless;
    // The decoders get the host's regional settings and clock from here.
    Set_Decoder_Inputs(Host_Regional_Settings(), Host_Local_Now);
}

TMBusScanDecode::~TMBusScanDecode() { Shut_Down(); }

void TMBusScanDecode::Shut_Down() {
    loop_.Stop_Thread();
    // A scan the exit left in the middle is ended here, on this thread, with its file (the
    // XML writers need the component model on Windows).
    if (engine::IScanMachine *machine = loop_.Active()) {
        try {
            const platform::ComScope com;
            machine->End_Left_Scan();
        } catch (...) {
        }
    }
    // The socket's receive thread calls into the link and the wireless machine: it ends
    // before they go.
    link_.Set_Telegram_Sink(nullptr);
    link_.Close();
}

void TMBusScanDecode::Set_Decoder_Inputs(const TRegionalSettings &regional,
                                         const std::function<TLocalDateTime()> &now) {
    for (TDecoder *d : {&wired_decoder_, &wireless_decoder_}) {
        d->Regional = regional;
        d->Now = now;
    }
}

bool TMBusScanDecode::Setup() {
    flags_.FInScan = false;
    flags_.FStopScan = false;
    flags_.FAbortScan = false;
    flags_.FResult = -1;
    loop_.Set_Active(nullptr);
    return link_.Open();
}

bool TMBusScanDecode::Start_Thread() {
    return loop_.Start_Thread([this] { return Setup(); }, [this] { link_.Close(); });
}

bool TMBusScanDecode::Start_Scan(const wired::TWiredOptions &options, const std::string &host,
                                 const link::TStreamTarget *stream) {
    if (flags_.FInScan) return false;
    link_.Set_Telegram_Sink(nullptr);
    if (!wired_.Begin(options, host, stream)) return false;
    loop_.Set_Active(&wired_);
    flags_.FStopScan = false;
    flags_.FAbortScan = false;
    flags_.FInScan = true;  // last: the worker reads the parameters only once it sees this
    return true;
}

bool TMBusScanDecode::Start_Scan_Wireless(const wireless::TWirelessOptions &options, const std::string &host) {
    if (flags_.FInScan) return false;
    wireless_.Begin(options, host);
    loop_.Set_Active(&wireless_);
    flags_.FStopScan = false;
    flags_.FAbortScan = false;
    flags_.FInScan = true;
    return true;
}

}  // namespace korvex
