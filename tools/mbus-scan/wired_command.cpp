// mbus-scan wired: a wired scan through the gateway's analyzer mode, or through a serial
// M-Bus master or a TCP converter (Start_Scan_Transport), a primary address scan or a
// secondary address search, with the progress the wired callback reports, the slaves
// read through Get_ID_MBus_Wired with their read-outs (Get_Slave_Diagnosis), their variables
// from the scan result file, and how the scan ended from Get_Scan_Outcome.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "console_text.h"
#include "diagnostics.h"
#include "library_host.h"
#include "scan_commands.h"
#include "installation_report.h"
#include "scan_run.h"
#include "option_checks.h"
#include "renderings.h"
#include "scans.h"

namespace mbus_scan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPrimaryAddresses = 251;  // 0 to 250

// What the wired callback has told, filled on the library's worker thread and read by the
// polling loop. The callback only records; all printing happens on the main thread.
struct Wired_Events {
    // Guards the fields below. The callback holds it while it records, Poll and Finish while they
    // copy.
    std::mutex mutex;
    bool begin = false;
    int kind = 0;  // 1 primary, 2 secondary
    int last_address = -1;
    int polled = 0;
    int found = 0;
    uint32_t last_id = 0;
    // Meaningful once begin is set; Poll uses no time from here before that.
    Clock::time_point begin_time;
    Clock::time_point last_report_time;            // of the last primary address reported
    std::deque<std::pair<int32_t, bool>> reports;  // (address or identification, read), not yet shown
};

// The callback has no argument that could carry a context, so it finds the running scan through
// this pointer. Wired_Run sets it in its constructor and clears it in its destructor; a second run
// created meanwhile would take the events over from the first.
std::atomic<Wired_Events *> g_wired_events{nullptr};

void KORVEX_CALL On_Slave_List(int32_t Event, int32_t Address, int32_t Found, int32_t Scan_Kind) {
    Wired_Events *events = g_wired_events.load();
    // An event that comes while no run is registered is dropped.
    if (events == nullptr) return;
    try {
        std::lock_guard<std::mutex> lock(events->mutex);
        switch (Event) {
            case 1:
                events->begin = true;
                events->kind = Scan_Kind;
                events->begin_time = Clock::now();
                break;
            case 2:
                // A primary scan reports each address it has polled, whether or not a slave
                // answered, so polled always advances and found only on a hit.
                if (Scan_Kind == 1) {
                    events->last_address = Address;
                    ++events->polled;
                    events->last_report_time = Clock::now();
                    if (Found == 1) ++events->found;
                } else {
                    // In a secondary search each report counts as a slave. Address then carries
                    // the identification, and the cast keeps its bits where the signed value is
                    // negative.
                    ++events->found;
                    events->last_id = static_cast<uint32_t>(Address);
                }
                // Queued for Poll, which prints the hits and empties the queue. Printing here
                // would hold up the library's thread.
                events->reports.emplace_back(Address, Found == 1);
                break;
            default: break;
        }
    } catch (...) {
        // nothing may leave a callback
    }
}

// The time one address of the primary scan takes when nobody answers: the pauses and the
// time-outs of the state machine at the chosen baud rate, plus the loop's passes.
double Expected_Ms_Per_Address(const Wired_Request &r) {
    // At 2400 baud the read time-out is floor(3245000 / 2400) + 450 = 1802 ms, so an empty address
    // takes 500 + 1802 + 120 = 2422 ms, and 251 of them about 10 minutes. An application reset or
    // a SND_NKE adds 500 + 587 + 80 = 1167 ms each.
    const double add = r.remote_timeout ? 10000 : 0;
    // A baud rate of zero or less is counted as 2400, which also keeps the divisions below from
    // dividing by zero.
    const double baud = r.baud > 0 ? r.baud : 2400;
    const double short_timeout = std::floor(330000 / baud) + 450 + add;
    const double read_timeout = std::floor(3245000 / baud) + 450 + add;
    double ms = 500 + read_timeout + 3 * 40;
    if (r.app_reset) ms += 500 + short_timeout + 2 * 40;
    if (r.snd_nke) ms += 500 + short_timeout + 2 * 40;
    return ms;
}

// The time left of a primary scan: addresses still to poll times the time one takes (the
// expected one until a few are done, then the measured mean; found slaves take longer than
// empty addresses), less the time already spent on the present one.
double Fresh_Time_Left(const Wired_Request &r, int polled, double begin_to_last_report, double since_last_report) {
    // Ten addresses polled in 30 s give a mean of 3 s; with 2 s spent on the present one, 241 * 3
    // - 2 = 721 s are left. Below five addresses the mean would swing too much with a single
    // slave, so the expected time is used.
    double per_address = Expected_Ms_Per_Address(r) / 1000;
    if (polled >= 5 && begin_to_last_report > 0) per_address = begin_to_last_report / polled;
    // Held at zero, since the present address may take longer than the time counted for all that
    // remain.
    return std::max(0.0, (kPrimaryAddresses - polled) * per_address - since_last_report);
}

// A time-left display that runs down with the clock and follows a fresh estimate only
// gradually, so that a slave read in several telegrams does not make it jump.
class Steady_Time_Left {
public:
    // The first call takes the estimate as it is. Later calls first subtract the time passed, then
    // close part of the distance to the new estimate: with 100 s shown, 3 s passed and a fresh
    // 127, the value falls to 97 and then gains a tenth of 30, which gives 100 again.
    double Update(double fresh, Clock::time_point now) {
        if (!set_) {
            set_ = true;
            value_ = fresh;
        } else {
            const double passed = std::chrono::duration<double>(now - last_).count();
            value_ = std::max(0.0, value_ - passed);
            // The share is capped at 1, so after a pause longer than the settling time the value
            // lands on the estimate and does not overshoot it.
            value_ += (fresh - value_) * std::min(1.0, passed / kSettleSeconds);
        }
        last_ = now;
        return value_;
    }

private:
    static constexpr double kSettleSeconds = 30;
    bool set_ = false;
    double value_ = 0;
    Clock::time_point last_;
};

// "37 of 251 addresses, 2 found, about 8 min 40 s left": one count, the same as in the
// message when the scan is stopped.
std::string Primary_Status(int polled, int found, double seconds_left) {
    return std::to_string(polled) + " of " + Count_Of(kPrimaryAddresses, "address", "addresses") + ", " +
           std::to_string(found) + " found, about " + Duration_Text(seconds_left) + " left";
}

// The wired scan's steps: the callback's news turned into lines and the live status, Ctrl-C
// into Stop_Scan and Abort_Scan, and at the end the slaves from Get_ID_MBus_Wired with their
// variables from the scan result file.
class Wired_Run : public Scan_Run {
public:
    Wired_Run(const Wired_Request &request, Console &console, const Wired_Hooks &hooks, Wired_Outcome &outcome)
        : Scan_Run(console, outcome.report, request.gateway, request.out, "wired-scan.xml"),
          request_(request),
          hooks_(hooks),
          outcome_(outcome) {
        outcome_.scan_kind = request.primary ? "primary" : "secondary";
        // Registered in the constructor, before Execute runs the scan, so that the first event
        // already finds its target.
        g_wired_events.store(&events_);
    }
    // Must happen before events_ is destroyed, and a destructor's body runs before the members go;
    // from then on the callback finds null and returns.
    ~Wired_Run() override { g_wired_events.store(nullptr); }

private:
    int32_t Kind() const override { return KORVEX_KIND_WIRED; }
    std::string Start_Problem() const override;
    int32_t Start() override;
    bool Poll() override;
    void Interrupted(int presses) override;
    std::vector<std::string> Live_Status() override;
    void Finish() override;
    void Judge_End(bool begin);
    void Collect_Slaves();
    bool Through_Gateway() const { return request_.bus.Through_Gateway(); }
    // "the gateway at HOST", "the serial M-Bus master on DEVICE", ...
    std::string Bus() const { return Bus_Named(request_.bus, request_.gateway); }
    // What the scan waits for before it reaches the bus, for the live status and a stop.
    std::string Bus_Not_Reached() const;

    // Held by reference like the hooks and the outcome, so the caller's objects must outlive the
    // run.
    const Wired_Request &request_;
    const Wired_Hooks &hooks_;
    Wired_Outcome &outcome_;
    Wired_Events events_;
    // The number of Ctrl-C presses already acted on. Judge_End takes any value above zero as a
    // sign that the user asked for the end.
    int handled_interrupts_ = 0;
    bool begin_shown_ = false;
    // The last step of 25 addresses that was printed when the console is not animated.
    int last_plain_step_ = 0;
    // The callback's picture as of the last poll.
    bool begin_ = false;
    // Copied under the lock by Poll and then used without it by Live_Status, since the callback
    // never touches these copies.
    int polled_ = 0, found_ = 0;
    uint32_t last_id_ = 0;
    // In seconds: since the begin event, from there to the last report, and since that report. All
    // three are zero until the scan has begun.
    double since_begin_ = 0, begin_to_report_ = 0, since_report_ = 0;
    Steady_Time_Left time_left_;
    double seconds_left_ = 0;
    // Through a serial master or a converter: the live counters, asked now and then, tell a
    // line that carries nothing but garbage; said once.
    Clock::time_point last_counters_{};
    bool garbled_told_ = false;
};

// A serial device or a converter is the library's to reach: its outcome says what failed.
std::string Wired_Run::Start_Problem() const { return Through_Gateway() ? Scan_Run::Start_Problem() : std::string(); }

// Completes the sentence "stopped with Ctrl-C before ..." in Judge_End, so each text has to read
// as a clause in the past tense.
std::string Wired_Run::Bus_Not_Reached() const {
    switch (request_.bus.transport) {
        case Bus_Transport::serial: return "the serial device " + request_.gateway + " was open";
        case Bus_Transport::tcp: return "the connection to " + Bus() + " was made";
        case Bus_Transport::gateway: break;
    }
    return "the gateway at " + request_.gateway + " confirmed analyzer mode";
}

// Fills one set of scan parameters for all three ways to the bus. The gateway goes through
// Start_Scan; a serial master or a converter needs a second structure and Start_Scan_Transport.
// Both return 1 when the scan has started, and any other value is passed on to the caller without
// a line being printed.
int32_t Wired_Run::Start() {
    TScanDataIn in{};
    in.ScanT = request_.primary ? 1 : 2;
    in.AppReset = request_.app_reset ? 1 : 0;
    in.SNDNKE = request_.snd_nke ? 1 : 0;
    in.Baud = request_.baud;
    in.Par = request_.bus.transport == Bus_Transport::serial ? Parity_Code(request_.bus.parity) : 0;
    in.CutAfter = request_.cut_after;
    // Two fields carry three cases: -1 leaves FixCField at 0 so the bit alternates, 0 fixes it
    // clear and 1 fixes it set.
    in.FixCField = request_.fixed_fcb >= 0 ? 1 : 0;
    in.FixCFieldValue = request_.fixed_fcb == 1 ? 1 : 0;
    in.RemoteTimeout = request_.remote_timeout ? 1 : 0;
    // For a serial master this is the device and for a converter the host, since Run_Wired_Command
    // stores either in request.gateway. The string is not local to this function, so the pointer
    // remains valid after Start returns.
    in.IP_COM = gateway16_.c_str();
    in.Proc_Slave_List = On_Slave_List;
    in.SaveXMLFile = scan_path16_.c_str();
    const std::string scan =
        outcome_.scan_kind + (request_.primary ? " address scan of addresses 0 to 250" : " address search");
    const std::string echo = request_.bus.echo_cancel ? "echo cancel on" : "echo kept";
    if (Through_Gateway()) {
        const int32_t started = Start_Scan(in);
        if (started == 1)
            console_.Line("Asking the gateway at " + request_.gateway + " for its analyzer mode, then a " + scan +
                          " at " + std::to_string(request_.baud) + " baud (Ctrl-C stops).");
        return started;
    }
    const bool serial = request_.bus.transport == Bus_Transport::serial;
    TScanTransport transport{};
    // Tells the library how large the structure is as compiled here, so it has to be set before
    // the call.
    transport.Size = sizeof transport;
    transport.Transport = serial ? KORVEX_TRANSPORT_SERIAL : KORVEX_TRANSPORT_TCP;
    // Only the serial line has a parity to choose; for a converter the field is fixed at even and
    // --parity plays no part.
    transport.Parity = serial ? Parity_Code(request_.bus.parity) : KORVEX_PARITY_EVEN;
    // The sense is reversed here: cancelling the echo means not keeping it.
    transport.Keep_Echo = request_.bus.echo_cancel ? 0 : 1;
    transport.Tcp_Port = serial ? 0 : request_.bus.tcp_port;
    // Converted to milliseconds for the library; the message below divides by 1000 again to show
    // seconds.
    transport.Connect_TimeOut = serial ? 0 : Connect_Timeout_Ms(request_.bus.connect_timeout);
    const int32_t started = Start_Scan_Transport(in, &transport);
    if (started != 1) return started;
    if (serial)
        console_.Line("Opening the serial M-Bus master on " + request_.gateway + " (" + std::to_string(request_.baud) +
                      " baud, 8 data bits, " + request_.bus.parity + " parity, 1 stop bit; " + echo + "), then a " +
                      scan + " (Ctrl-C stops).");
    else
        console_.Line("Connecting to " + Bus() + " (at most " + Duration_Text(transport.Connect_TimeOut / 1000.0) +
                      "; the bus behind it at " + std::to_string(request_.baud) + " baud; " + echo + "), then a " +
                      scan + " (Ctrl-C stops).");
    return started;
}

// One pass of the polling loop: takes over the callback's news, prints what is new, refreshes the
// time left and says whether the scan still runs. Live_Status then builds its text from the values
// stored here.
bool Wired_Run::Poll() {
    int32_t count = 0;
    // Asked before the events are copied. If the scan has ended by now, what the callback recorded
    // up to then is still in the copy below, and the last slaves get their lines.
    const bool running = In_Scan(&count) == 1;

    // Copy what the callback told, then print without holding the lock.
    Clock::time_point begin_time, last_report_time;
    std::deque<std::pair<int32_t, bool>> reports;
    {
        std::lock_guard<std::mutex> lock(events_.mutex);
        begin_ = events_.begin;
        polled_ = events_.polled;
        found_ = events_.found;
        last_id_ = events_.last_id;
        begin_time = events_.begin_time;
        // Until the first address is reported, the time spent on it counts from the begin event.
        last_report_time = polled_ > 0 ? events_.last_report_time : events_.begin_time;
        // Swapping with an empty queue keeps the lock short and makes sure that each report is
        // shown once.
        reports.swap(events_.reports);
    }
    const Clock::time_point now = Clock::now();
    // Before the begin event the copied times hold no real moment, so no difference is taken from
    // them.
    since_begin_ = begin_ ? std::chrono::duration<double>(now - begin_time).count() : 0;
    begin_to_report_ = begin_ ? std::chrono::duration<double>(last_report_time - begin_time).count() : 0;
    since_report_ = begin_ ? std::chrono::duration<double>(now - last_report_time).count() : 0;
    if (begin_ && !begin_shown_) {
        begin_shown_ = true;
        const std::string reached = request_.bus.transport == Bus_Transport::serial ? "The serial device is open"
                                    : request_.bus.transport == Bus_Transport::tcp  ? "Connected to the converter"
                                                                                    : "The gateway confirmed its "
                                                                                      "analyzer mode";
        console_.Line(reached + "; " + std::string(request_.primary ? "polling addresses 0 to 250." : "searching."));
    }
    // The total already includes the hits waiting in this batch, so they are taken off and counted
    // up again line by line. With 5 found and 2 hits in the batch, the lines say 4 and 5.
    int found_so_far = found_ - static_cast<int>(std::count_if(reports.begin(), reports.end(),
                                                               [](const auto &r) { return r.second; }));
    for (const auto &[address, read] : reports) {
        // Addresses without an answer move the progress on but get no line of their own.
        if (!read) continue;
        ++found_so_far;
        console_.Line(request_.primary ? "  address " + std::to_string(address) + ": slave read (" +
                                             std::to_string(found_so_far) + " found)"
                                       : "  slave " + Address_Text(static_cast<uint32_t>(address)) + " read (" +
                                             std::to_string(found_so_far) + " so far)");
    }
    // Only a primary scan has a known number of steps, so a secondary search shows the time spent
    // instead.
    if (begin_ && request_.primary)
        seconds_left_ = time_left_.Update(Fresh_Time_Left(request_, polled_, begin_to_report_, since_report_), now);
    // Asked at most once a second, and no more once the note has been printed. The gateway is left
    // out altogether.
    if (!Through_Gateway() && !garbled_told_ && now - last_counters_ >= std::chrono::seconds(1)) {
        last_counters_ = now;
        TScanOutcome live;
        const std::string garbled = Read_Scan_Outcome(KORVEX_KIND_WIRED, live)
                                        ? Garbled_Answers_Text(live, request_.bus, static_cast<size_t>(found_), true)
                                        : std::string();
        if (!garbled.empty()) {
            garbled_told_ = true;
            console_.Line("Note: " + garbled + ".");
        }
    }
    // Without a live line, progress is printed once for every 25 addresses: 24 / 25 is 0 and
    // prints nothing, 25 / 25 is 1 and prints. If several steps pass between two polls, one line
    // covers them.
    if (!console_.Animated() && request_.primary && begin_ && polled_ / 25 > last_plain_step_) {
        last_plain_step_ = polled_ / 25;
        console_.Line("  " + Primary_Status(polled_, found_, seconds_left_));
    }
    // The answer from the start of the pass; a false here means that the events up to the end have
    // been dealt with.
    return running;
}

// Takes the total number of presses. The first asks the library to stop in an orderly way, the
// second to abort.
void Wired_Run::Interrupted(int presses) {
    // True on the first call only, because the count is stored at the end. If that call already
    // reports two presses, both the stop and the abort below are carried out.
    if (handled_interrupts_ == 0) {
        Stop_Scan();
        const std::string then = request_.bus.transport == Bus_Transport::serial ? "closes the serial device"
                                 : request_.bus.transport == Bus_Transport::tcp  ? "ends the connection"
                                                                                 : "asks the gateway to leave "
                                                                                   "analyzer mode";
        console_.Line(std::string(request_.primary ? "Stopping: the library finishes the address it is reading"
                                                   : "Stopping: the library ends the search") +
                      ", then " + then + " (Ctrl-C again aborts).");
    }
    // The stored count keeps a third or later press from aborting again.
    if (presses >= 2 && handled_interrupts_ < 2) {
        Abort_Scan();
        console_.Line("Aborting: the slave being read is left as it is.");
    }
    handled_interrupts_ = presses;
}

std::vector<std::string> Wired_Run::Live_Status() {
    std::string status;
    const std::string extra = hooks_.extra_status ? hooks_.extra_status() : std::string();
    if (!begin_) {
        status = request_.bus.transport == Bus_Transport::serial ? "opening the serial device " + request_.gateway
                 : request_.bus.transport == Bus_Transport::tcp
                     ? "connecting to " + Bus()
                     : "waiting for the gateway at " + request_.gateway + " to confirm its analyzer mode";
    } else if (request_.primary) {
        // The bar takes a fraction from 0 to 1: 37 of 251 addresses fill about 15 % of its 20
        // places.
        status = Progress_Bar(static_cast<double>(polled_) / kPrimaryAddresses, 20) + " " +
                 Primary_Status(polled_, found_, seconds_left_);
    } else {
        status = "secondary search: " + Count_Of(static_cast<size_t>(found_), "slave") + " read";
        if (found_ > 0) status += ", last " + Address_Text(last_id_);
        status += ", " + Duration_Text(since_begin_);
    }
    // The caller's addition goes last, whichever of the three states the scan is in.
    if (!extra.empty()) status += ", " + extra;
    return {status};
}

// How it ended, as the library tells it; the begin event (the gateway confirmed analyzer
// mode, the device is open, the connection made) only tells whether a stop came before the
// scan reached the bus.
void Wired_Run::Judge_End(bool begin) {
    // Reports at most one cause for the end, in a fixed order: no outcome known, analyzer mode not
    // confirmed, stopped by the user, transport lost, then the library's remaining codes. A branch
    // that has settled the matter returns, so that later ones do not add a second cause.
    const std::string &host = request_.gateway;
    const bool interrupted = handled_interrupts_ > 0;
    if (!end_known_) {
        report_.Fail(kExitScanFailed, "the library did not tell how the scan ended (Get_Scan_Outcome failed)");
        return;
    }
    const int32_t ended = end_.Ended;
    // A press alone is not enough: a scan that completed or failed in spite of it is judged by its
    // own end. An unconfirmed gateway counts as the user's stop if the scan had not begun, since
    // the wait for the confirmation was then cut short.
    const bool by_user = interrupted && (ended == KORVEX_ENDED_STOPPED || ended == KORVEX_ENDED_ABORTED ||
                                         (!begin && ended == KORVEX_ENDED_NOT_CONFIRMED));
    // The same code without a press means that the gateway itself failed to answer as expected.
    if (ended == KORVEX_ENDED_NOT_CONFIRMED && !by_user) {
        report_.Fail(kExitScanFailed, "the gateway at " + host +
                                          " did not confirm analyzer mode (no answer, or not the expected one, to "
                                          "Korvex_Enable_Analyzer_Mode on UDP port 10000)");
        Judge_Restore(true);
        return;
    }
    // Only the gateway has a mode to switch back; a serial master or a converter has none, and
    // its outcome says "not tried".
    if (Through_Gateway()) Judge_Restore(false);
    if (by_user) {
        const std::string how = ended == KORVEX_ENDED_ABORTED ? "aborted with Ctrl-C" : "stopped with Ctrl-C";
        // Without a begin event no slave was read, so the message names what was still being
        // waited for and does not speak of addresses or files.
        if (!begin)
            report_.Stop(kExitInterrupted, how + " before " + Bus_Not_Reached());
        else
            report_.Stop(kExitInterrupted, request_.primary
                                               ? how + " after " + std::to_string(outcome_.addresses_polled) + " of " +
                                                     std::to_string(kPrimaryAddresses) +
                                                     " addresses; the files hold the slaves found until then"
                                               : how +
                                                     " before the search was complete; the files hold the slaves found "
                                                     "until then");
        return;
    }
    const std::string text = Field_Text(end_.Text);
    // Comes before the codes below because it can name the device or the connection, which they
    // cannot. An empty text means that the transport was not the cause.
    const std::string lost = Transport_Failure_Text(end_, request_.bus, host, static_cast<size_t>(end_.Records));
    if (!lost.empty()) {
        report_.Fail(kExitScanFailed, lost);
        return;
    }
    switch (ended) {
        case KORVEX_ENDED_COMPLETED: break;
        case KORVEX_ENDED_SOCKET:
            report_.Fail(kExitScanFailed, "the library could not activate its socket towards " + host +
                                              ": the address does not resolve or has no route, so nothing reached "
                                              "the gateway");
            break;
        case KORVEX_ENDED_FAILURE:
            report_.Fail(kExitScanFailed,
                         "an internal failure of the library (out of memory) ended the scan; the files hold the slaves "
                         "found until then");
            break;
        // Also reached by a stop or an abort that no Ctrl-C explains, since by_user is false then.
        default:
            report_.Fail(kExitScanFailed, std::string("the library reports the scan as ") + Ended_Name(ended) +
                                              " once it had ended (" + text + ")");
            break;
    }
}

// The slaves, as the exports give them, with their read-outs, and their variables from the file.
void Wired_Run::Collect_Slaves() {
    // Here In_Scan is called for the number of slaves; its return value is not needed once the
    // scan has ended.
    int32_t count = 0;
    In_Scan(&count);
    std::vector<Scan_File_Node> nodes;
    const bool file_read = Read_Result_File("SCAN_M-Bus_Wired", nodes);
    for (int32_t i = 0; i < count; ++i) {
        int32_t primary = 0, secondary = 0;
        // Ends at the first index the library gives no slave for, and the rows gathered so far are
        // kept.
        if (Get_ID_MBus_Wired(i, &primary, &secondary) != 1) break;
        Wired_Slave_Row row;
        row.primary = primary;
        row.secondary = Address_Text(static_cast<uint32_t>(secondary));
        // File nodes and slaves are paired by position alone, so the file must list them in the
        // order of the library's index. With a shorter or unreadable file, the slaves beyond it
        // still get a row with their addresses.
        if (file_read && static_cast<size_t>(i) < nodes.size()) {
            Wired_Slave_Row from_file = Wired_Row_From_Node(nodes[static_cast<size_t>(i)]);
            // The addresses from the library replace those from the file, so a row shows the same
            // identification with or without a file.
            from_file.primary = row.primary;
            from_file.secondary = row.secondary;
            row = std::move(from_file);
        }
        // Set after the row may have been replaced by the one from the file, which would otherwise
        // overwrite it. The diagnosis follows for the same reason.
        row.scanned = true;
        TSlaveDiagnosis diagnosis;
        if (Read_Slave_Diagnosis(i, diagnosis)) Apply_Slave_Diagnosis(row, diagnosis);
        outcome_.slaves.push_back(std::move(row));
    }
    Judge_Result_File("the slaves' variables are not shown");
}

// Runs the closing steps in the order in which they depend on each other: the event totals, the
// verdict on the end, the notes on the line, the slaves, and then the configuration, which needs
// their number.
void Wired_Run::Finish() {
    bool begin = false;
    {
        // Read again under the lock, since the callback may have recorded more after the last
        // Poll.
        std::lock_guard<std::mutex> lock(events_.mutex);
        begin = events_.begin;
        // Must be set before Judge_End, which puts this number into its message about a stopped
        // primary scan.
        outcome_.addresses_polled = events_.polled;
    }
    Judge_End(begin);
    // The texts below are drawn from the library's outcome, so without one there is nothing to
    // base them on. They are warnings with the OK status and do not by themselves call for a
    // failing exit.
    if (end_known_) {
        const std::string garbled = Garbled_Answers_Text(end_, request_.bus, static_cast<size_t>(end_.Records), false);
        if (!garbled.empty()) report_.Warn(kExitOk, garbled);
        const std::string silent = Silent_Bus_Text(end_, request_.bus);
        if (!silent.empty()) report_.Warn(kExitOk, silent);
    }
    if (begin && end_known_ && end_.Gateway_Restored == KORVEX_RESTORE_CONFIRMED)
        console_.Line("The gateway confirmed leaving analyzer mode.");
    Collect_Slaves();
    // Without a begin event the bus was never reached, and a configuration of zero slaves would
    // look like a result.
    if (!request_.config.path.empty() && !begin)
        report_.Warn(kExitOk, "no configuration file written: the scan did not run");
    else
        Write_Configuration(request_.config, false, static_cast<int>(outcome_.slaves.size()));
}

}  // namespace

Wired_Outcome Run_Wired_Scan(const Wired_Request &request, Console &console, const Wired_Hooks &hooks) {
    // Declared before the run, which writes into it through a reference and must therefore be
    // destroyed first.
    Wired_Outcome outcome;
    Wired_Run run(request, console, hooks, outcome);
    run.Execute();
    return outcome;
}

// Builds the JSON in the order of its keys, since ordered_json keeps them as inserted. The fields
// for the bus and the report are copied one by one to the top level, so they appear beside the
// others and not as nested objects.
nlohmann::ordered_json Wired_Json(const Wired_Request &request, const Wired_Outcome &outcome) {
    nlohmann::ordered_json j;
    j["command"] = "wired";
    // Kept in a variable, because the iterators of the loop need an object that lives as long as
    // the loop.
    const nlohmann::ordered_json bus = Bus_Json(request.bus, request.gateway);
    for (auto it = bus.begin(); it != bus.end(); ++it) j[it.key()] = it.value();
    j["scan"] = outcome.scan_kind;
    j["baud"] = request.baud;
    const nlohmann::ordered_json report = Report_Json(outcome.report);
    for (auto it = report.begin(); it != report.end(); ++it) j[it.key()] = it.value();
    // A secondary search has no fixed list of addresses, so the key is left out instead of showing
    // a count that would mean something else.
    if (request.primary) j["addresses_polled"] = outcome.addresses_polled;
    j["outcome"] = outcome.report.outcome;
    j["slaves"] = Wired_Slaves_Json(outcome.slaves, request.all_records);
    return j;
}

namespace {

// The targets the command line is parsed into. Add_Wired_Command binds options to the addresses of
// these fields, so an object must not be moved or copied between the binding and the parsing.
struct Wired_Command_Options {
    Wired_Request request;
    // Exists so that --secondary can be given and can exclude --primary; the kind of scan follows
    // from request.primary alone.
    bool secondary = false;
    // Held as text here and turned into the request's number by Run_Wired_Command.
    std::string fcb;
    int port = kWiredPort;
    std::string serial, tcp;
    bool no_echo_cancel = false;
    Output_Options output;
    // Whether the user gave them: the way to the bus is checked as a whole.
    const CLI::Option *gateway_option = nullptr, *serial_option = nullptr, *tcp_option = nullptr,
                      *port_option = nullptr, *parity_option = nullptr, *connect_timeout_option = nullptr;
};

// Checks the options that depend on each other, completes the request, runs the scan and prints
// the result. It returns the exit status of the command.
int Run_Wired_Command(const Wired_Command_Options &options) {
    Bus_Options given;
    // Counts how often the option was given, because the value cannot tell: port, parity and
    // connection time-out have defaults and are filled in either way.
    given.gateway = options.gateway_option->count() > 0;
    given.serial = options.serial_option->count() > 0;
    given.tcp = options.tcp_option->count() > 0;
    given.port = options.port_option->count() > 0;
    given.parity = options.parity_option->count() > 0;
    given.no_echo_cancel = options.no_echo_cancel;
    given.connect_timeout = options.connect_timeout_option->count() > 0;
    // Checked before the library is started, so a contradictory command line costs no scan and
    // opens no device.
    const std::string problem = Bus_Options_Problem(given);
    if (!problem.empty()) {
        std::cerr << "mbus-scan: " << Terminal_Safe(problem) << "\nRun 'mbus-scan wired --help' for the options.\n";
        return kExitBadInput;
    }
    // A copy, because the options are const here and the fields below still have to be worked out.
    Wired_Request request = options.request;
    // No --fcb gives -1, "set" gives 1 and "clear" gives 0, the three cases Wired_Run::Start tells
    // apart.
    request.fixed_fcb = options.fcb.empty() ? -1 : options.fcb == "set" ? 1 : 0;
    request.bus.echo_cancel = !options.no_echo_cancel;
    // With neither --serial nor --tcp, the transport and the gateway stay as they are in the
    // parsed request.
    if (given.serial) {
        request.bus.transport = Bus_Transport::serial;
        // The field doubles as the name of the serial device, which the messages and the library
        // call then take from one place.
        request.gateway = options.serial;
    } else if (given.tcp) {
        request.bus.transport = Bus_Transport::tcp;
        std::string why;
        // Checked by its validator already.
        Parse_Tcp_Address(options.tcp, request.gateway, request.bus.tcp_port, why);
    }
    try {
        Prepare_Library_Trace(options.output);
        // Declared before the console and the scan, so it outlives both and the library stays
        // available until the result has been printed.
        Library_Session session;
        Console console = Console::For(options.output.json);
        const Wired_Outcome outcome = Run_Wired_Scan(request, console);
        return Print_Outcome(
            options.output.json, Wired_Json(request, outcome), outcome.report, !outcome.slaves.empty(),
            [&] { Print_Wired_Table(std::cout, outcome.slaves, Table_Options::For_Stdout(request.all_records)); });
    } catch (const Host_Error &error) {
        std::cerr << "mbus-scan: " << Terminal_Safe(error.what()) << '\n';
        return error.Status();
    }
}

// The library's wired start takes no port: it always talks to the gateway's port 10000.
const CLI::Validator Wired_Port_Only(
    [](std::string &text) -> std::string {
        // For a CLI11 validator an empty text means accepted, any other is the error shown. The
        // comparison is one of text, so the right port written with a leading zero is refused as
        // well.
        return text == std::to_string(kWiredPort) ? std::string()
                                                  : "a wired scan always uses the gateway's UDP port " +
                                                        std::to_string(kWiredPort) + ": the library takes no other";
    },
    "10000");

}  // namespace

Command Add_Wired_Command(CLI::App &parent) {
    // Shared because the options must outlive this function: the parser writes into them later,
    // and the command's callable reads them after that.
    auto options = std::make_shared<Wired_Command_Options>();
    // A shorthand into the shared object. Options bound through it write straight into the
    // request, and their defaults are the values it was created with.
    Wired_Request &r = options->request;
    CLI::App *app = parent.add_subcommand(
        "wired",
        "Find and read the meters of a wired M-Bus through its Ethernet gateway, a serial M-Bus master or a "
        "TCP converter. The gateway is switched to its analyzer mode (a serial master or a converter needs "
        "nothing of the kind); then either every primary address from 0 to 250 is polled, or the "
        "secondary addresses are searched with wildcard selections. Every meter (slave) found is read "
        "with REQ_UD2 and its values are listed.");
    // The pointer is kept so that Run_Wired_Command can ask whether the option was given. None of
    // the three ways to the bus is marked as required here; Bus_Options_Problem judges them
    // together.
    options->gateway_option =
        app->add_option("-g,--gateway", r.gateway,
                        "IPv4 address or host name of the gateway. One of --gateway, --serial and --tcp is needed");
    options->port_option = app->add_option("-p,--port", options->port,
                                           "UDP port of the gateway. A wired scan always uses port 10000, the library "
                                           "takes no other; the option is there to say so")
                               ->capture_default_str()
                               ->check(Wired_Port_Only);
    options->serial_option =
        app->add_option("--serial", options->serial,
                        "Scan through a serial M-Bus master (a USB or RS-232 level converter) on this device, "
                        "/dev/ttyUSB0 or COM3, instead of a gateway. The library holds it alone during the scan, "
                        "at --baud with 8 data bits, --parity and 1 stop bit")
            ->type_name("DEVICE")
            ->check(Serial_Device());
    options->parity_option = app->add_option("--parity", r.bus.parity,
                                             "With --serial: the parity of the serial line, even (the M-Bus's own), "
                                             "none or odd")
                                 ->capture_default_str()
                                 ->type_name("PARITY")
                                 ->check(Parity_Name());
    app->add_flag("--no-echo-cancel", options->no_echo_cancel,
                  "With --serial or --tcp: take every byte as received. By default the echo of each request, which "
                  "many level converters send back, is recognised and discarded; a master that sends no echo works "
                  "either way");
    // Bound to its own text, not to the request, because host and port have to be split first;
    // Run_Wired_Command does that after the check here has passed.
    options->tcp_option =
        app->add_option("--tcp", options->tcp,
                        "Scan through a transparent M-Bus/TCP converter at this address and TCP port instead of a "
                        "gateway; the bus behind it runs at --baud, the rate the converter is set to")
            ->type_name("HOST:PORT")
            ->check(Tcp_Address());
    options->connect_timeout_option =
        app->add_option("--connect-timeout", r.bus.connect_timeout,
                        "With --tcp: the seconds the connection to the converter may take before the scan fails")
            ->capture_default_str()
            ->type_name("SECONDS")
            ->check(Seconds(false, "", 60));
    CLI::Option *primary =
        app->add_flag("--primary", r.primary,
                      "Poll every primary address from 0 to 250 with REQ_UD2. Slow: an address where no meter answers "
                      "takes a 500 ms pause and the read time-out, about 2.4 s at 2400 baud, about 10 min for all");
    CLI::Option *secondary = app->add_flag(
        "--secondary", options->secondary,
        "Search the 8-digit secondary addresses with wildcard selections (the default): where several "
        "meters answer one selection, the search goes one digit deeper; every meter selected alone is read");
    // Giving both flags is an error of the parser, so Run_Wired_Command never sees them together.
    primary->excludes(secondary);
    app->add_option("-b,--baud", r.baud,
                    "Baud rate of the M-Bus behind the gateway or the converter, with --serial that of the serial "
                    "line. It sets every time-out of the scan: REQ_UD2 waits the time of 3245 bits plus 450 ms")
        ->capture_default_str()
        ->type_name("BAUD")
        ->check(Baud_Rate());
    app->add_flag("--app-reset", r.app_reset,
                  "Send an application reset (SND_UD, CI 0x50) before reading each address; in the secondary "
                  "search, one reset to address 255 before it begins");
    app->add_flag("--snd-nke", r.snd_nke,
                  "Send SND_NKE (link reset) before reading each address; in the secondary search, one SND_NKE to "
                  "address 253 before it begins");
    app->add_option("--cut-after", r.cut_after,
                    "Most telegrams read from one meter. DIF 0x1F at the end of a telegram announces more values; "
                    "REQ_UD2 is then repeated, up to this many telegrams in all (0 or less still reads one)")
        ->capture_default_str();
    // Limited to the two words listed, which the translation in Run_Wired_Command relies on: it
    // takes any text other than "set" as clear.
    app->add_option("--fcb", options->fcb,
                    "Give every request the same frame count bit (set or clear) instead of alternating it, for "
                    "meters that do not follow the frame count bit")
        ->check(CLI::IsMember({"set", "clear"}));
    app->add_flag("--remote-timeout", r.remote_timeout,
                  "Add 10000 ms to every time-out, for a gateway or a TCP converter reached over a slow or remote "
                  "link");
    app->add_option("-o,--out", r.out,
                    "Keep the scan result file (every meter with every decoded value and its raw coding) at this "
                    "path; its folder is created");
    Add_Config_Options(*app, r.config, false);
    Add_Output_Options(*app, options->output);
    app->add_flag("--all", r.all_records, "Also list the 0x2F filler records in the table and the JSON");
    app->footer(std::string("The scan fails (exit status 1) when the gateway's name or address is unusable, the "
                            "gateway does not confirm analyzer mode, or it does not confirm leaving analyzer mode at "
                            "the end (it may then still be in analyzer mode: restart it, or scan again). With "
                            "--serial or --tcp it fails when the device does not exist, is in use or cannot be opened "
                            "or set up, when the converter refuses or does not answer the connection, or when the "
                            "device or the connection is lost during the scan (the files hold the slaves read until "
                            "then); each message says what to do. A scan result file (--out) that the library did "
                            "not write gives exit status 3, with the library's reason. Ctrl-C stops the scan; the "
                            "files are still written, and a second Ctrl-C aborts.\n") +
                kTableLegend + "\n" + kExitStatusHelp);
    // The callable captures the shared pointer by value and so keeps the options alive for as long
    // as the command exists.
    return Command{app, [options] { return Run_Wired_Command(*options); }};
}

}  // namespace mbus_scan
