// mbus-gateway-sim: a simulated Ethernet M-Bus gateway on a local address, for pointing any
// host application at; or, with --serial / --tcp, the same wired bus behind a level converter
// (a pseudo-terminal or a transparent TCP port). Runs until interrupted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "gateway_sim/gateway_sim.h"
#include "gateway_sim/stream_bus.h"

namespace {

// A raw string literal: the \r in it is printed as two characters, and the text may hold quotes
// but not a closing parenthesis directly followed by one, which would end it. main hands it to
// CLI11, which prints it below the option list. Defaults quoted here, such as port 10000, are
// plain text and not taken from the variables in main, so a changed default has to be changed in
// both places.
const char *kFooter = R"(
What the simulator does:
  Wired service, UDP port 10000 (--wired-port) of --address:
    "Korvex_Enable_Analyzer_Mode" -> LF CR "Analyzer_Mode Enabled!" LF CR (26 bytes),
    "Korvex_Disable_Analyzer_Mode" -> LF CR "Analyzer_Mode Disabled!" LF CR (27 bytes).
    Outside analyzer mode request frames are ignored. In it, each request goes to the bus:
    SND_NKE and application reset are acknowledged E5 and restart a slave's read-out;
    REQ_UD2 reads the next telegram when its FCB differs from the previous one, the same
    telegram again when it is the same (the first REQ_UD2 after a reset or a selection reads
    the first telegram; after the last one the read-out starts over; a slave with
    "ignore_fcb" advances on every REQ_UD2). A secondary selection (CI 0x52 to address 253)
    matches the BCD digits of the identification number with F as a wildcard, and
    manufacturer FFFF, version FF, medium FF as wildcards: one match -> E5 and that slave
    answers at address 253; none -> "NO_SLAVE" LF CR; several -> one E5 per slave in one
    datagram (a garbled acknowledgement). SND_NKE to 253 ends a selection. Several slaves
    answering one REQ_UD2 give their frames ANDed (the bus is a wired AND), never a valid
    frame. Address 254 reaches every slave, 255 is a broadcast nobody answers. Requests
    nobody answers get no answer, or "NO_SLAVE" LF CR with --no-slave-text.
    Answers leave after the time the bus would take at --baud (11 bits per byte, the slave
    reacting after 33 bit times; "NO_SLAVE" 330 bit times and 50 ms after the request came),
    times --time-scale; --fast answers at once.
    Each slave's identification number, manufacturer, version and medium are taken from
    bytes 7..14 of its first telegram; it answers with its own primary address in the
    A-field (checksum recomputed; a telegram that is no valid long frame goes out as given).
  Radio service, UDP port --wireless-port of --address:
    "Korvex_Enable_Configuration_Mode" / "Korvex_Disable_Configuration_Mode" -> LF CR
    "Configuration_Mode Enabled!" / "Configuration_Mode Disabled!" LF CR;
    "Korvex_Type_Radio_Module" -> LF CR "TELIT" or "RADIOCRAFTS" LF CR (--radio).
    In configuration mode every other datagram goes to the module, which accepts only its
    set-up and key-loading dialogues, in their order. A Telit module answers "OK\r" and,
    for a wrong command, "ERROR\r"; a Radiocrafts module answers the prompt '>' and, for a
    wrong byte, "ERROR". After a wrong datagram the module answers everything with the error
    until the configuration mode is entered again. Telit ATR forgets all keys; the
    Radiocrafts set-up empties table positions 1..63.
    While the module receives, each meter's telegrams go to the host's address (the sender
    of the radio commands), port --wireless-port, at the meter's interval, starting
    reception_settle_ms after reception (re)starts. Telit: the telegram, a 00 byte and the
    signal strength byte (L + 3 bytes). Radiocrafts: the telegram with its L-field raised by
    2, a 00 byte and the signal strength byte (L + 1 bytes of the new L). In both the
    telegram ends 3 bytes before the datagram's end. The module decrypts mode-5 telegrams of
    CI 0x7A and 0x72 of a meter whose key it holds (AES-128-CBC, IV = M M A A A A V T of
    the application-layer address and the access number 8 times); a key that gives no
    2F 2F leaves the telegram as it came. CI 0x8C telegrams are forwarded as they are.
  Faults (also settable in the scenario's "faults"): --drop and --corrupt are shares of bus
  answers lost / RSP_UD sent with a wrong checksum (seeded by --seed); --bad-framing frames
  the mode answers CR LF; --never-confirm-enable ignores the enable commands;
  --confirm-disable-at N answers a disable command only from its N-th attempt on (0 never).
  The mode faults apply to the analyzer and the configuration mode alike.
  --module-fault-at N makes the module misbehave at its N-th datagram since the
  configuration mode was last entered (counted from 1; the gateway's own texts, the type
  query among them, do not count; 0 never), once per entry, in the set-up and the key
  loading alike. --module-fault says how: "error" answers the make's error text and leaves
  the module failed, as after a wrong datagram; "silence" answers nothing; "garbage"
  answers 00 FF 13 37; "short" answers only the first byte of the usual answer (a single 00
  where there is none). All but "error" ignore the datagram: the dialogue stays where it was.
  Keys are never printed.
Serial and TCP bus (--serial, --tcp; one service at a time, the UDP gateway by default):
  The same slaves on a bare line, as a level converter presents them: --serial opens a
  pseudo-terminal and prints the device a host opens; --tcp [ADDR:]PORT listens on a
  loopback address (127.0.0.1 by default; port 0 lets the system choose) and serves one
  connection at a time. No gateway texts, no analyzer mode: every byte the host writes goes
  to the bus. Frames are cut from the bytes (10 C A CS 16; 68 L L 68 ... CS 16); other bytes
  are skipped, and a frame still incomplete after 20 bit times + 20 ms of silence is
  dropped. An answer starts 33 bit times after the request and its bytes follow at 11 bit
  times each at --baud, times --time-scale (--fast: at once). Nobody answering leaves the
  line silent; several slaves acknowledging at once give garbled characters (C0 85 ... for
  two), several RSP_UD their frames ANDed. --echo sends back every byte the host writes, at
  once, as many converters do. --drop, --corrupt and --seed apply as on the gateway.
See tools/gateway-sim/README.md for the scenario format.)";

// Held by Print_Line for the length of one line, so that lines logged from different threads do
// not mix.
std::mutex g_print;

// The address through which this computer reaches `address`: the one a host here binds for
// the radio telegrams (what a connected datagram socket is given; nothing is sent).
std::string Local_Address_Towards(const std::string &address, uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // inet_pton takes dotted IPv4 text only. A host name gives an empty result here, which
    // Radio_Host_Note turns into its general sentence.
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) return {};
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return {};
    sockaddr_in local{};
    socklen_t size = sizeof local;
    std::string text;
    char buffer[INET_ADDRSTRLEN] = {};
    // Connecting a datagram socket makes the system choose a route and with it a source address,
    // which getsockname then reads back. The three calls are chained so that text stays empty when
    // one of them fails, and the descriptor is closed below either way.
    if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, buffer, sizeof buffer) != nullptr)
        text = buffer;
    close(fd);
    return text;
}

// Where a host on this computer receives the radio telegrams, and why that cannot be the
// simulator's own address: a host binds the radio port on its address towards the gateway.
std::string Radio_Host_Note(const std::string &address, uint16_t port) {
    // An empty result means the route could not be found out, so the note names the port alone and
    // makes no statement about this computer.
    const std::string local = Local_Address_Towards(address, port);
    if (local.empty())
        return "A host receives the radio telegrams on port " + std::to_string(port) + " of its own address.";
    if (local == address)
        return "Note: a host on this computer cannot receive this gateway's radio telegrams: it binds port " +
               std::to_string(port) + " on its address towards the gateway, which is " + address +
               " itself, and this simulator holds that port there. Start the simulator on another loopback address "
               "(--address 127.0.0.2).";
    return "A host on this computer receives the radio telegrams on " + local + ":" + std::to_string(port) +
           " (its address towards " + address + ").";
}

// "[ADDR:]PORT" of --tcp, on a loopback address only; nothing for anything else.
std::optional<std::pair<std::string, uint16_t>> Parse_Tcp_Endpoint(const std::string &text) {
    const size_t colon = text.rfind(':');
    std::string address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    // Replaced by hand because inet_pton resolves no names; this is the one name accepted.
    if (address == "localhost") address = "127.0.0.1";
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) return std::nullopt;
    // Must come before std::stoul, which would accept leading blanks, signs and trailing text, and
    // would throw on text without digits or on overflow. With one to five digits the number is at
    // most 99999 and the conversion cannot fail.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long number = std::stoul(port);
    // Five digits can still be too large for a port. Without this test the cast below would wrap
    // 70000 to 4464. Zero passes on purpose: it asks the system to choose a port.
    if (number > 65535) return std::nullopt;
    return std::make_pair(address, static_cast<uint16_t>(number));
}

// The log callback of both kinds of simulator under --verbose. The gateway calls it from its
// service thread, hence the lock; std::endl flushes, so a line is visible at once even when the
// output goes into a pipe.
void Print_Line(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_print);
    std::cout << line << std::endl;
}

// Returns the set that the caller later gives to sigwait. New threads inherit the signal mask of
// the thread that creates them, so this has to run before a simulator's Start. Otherwise a service
// thread could receive SIGINT with its default action, and the process would end without Stop and
// without the closing statistics.
sigset_t Block_Stop_Signals() {
    // Blocked before any thread starts, then waited for on the main thread.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    return stop_signals;
}

// The wired bus on a pseudo-terminal or a TCP port until Ctrl-C.
int Serve_Stream(const gwsim::Scenario &sc, gwsim::StreamOptions opt) {
    // The order matters: signals are blocked first, then the simulator is started, and only then
    // are its device or port asked for.
    sigset_t stop_signals = Block_Stop_Signals();
    gwsim::StreamBusSimulator sim(sc, opt);
    sim.Start();
    // Asked after Start, because the pseudo-terminal's name and a port chosen by the system are
    // not known before. The port comes from the simulator and not from opt, where it may still be
    // 0.
    const std::string where = opt.kind == gwsim::StreamKind::Serial
                                  ? "serial bus on " + sim.Device()
                                  : "tcp bus on " + opt.tcp_address + ":" + std::to_string(sim.Tcp_Port());
    std::cout << where << " at " << sc.baud << " baud" << (opt.echo ? ", echoing" : "") << "; " << sc.slaves.size()
              << " slaves. Ctrl-C ends." << std::endl;
    int sig = 0;
    // Suspends the main thread until one of the two signals is pending. A Ctrl-C pressed during
    // start-up is not lost: it stays pending while blocked and makes this call return at once.
    sigwait(&stop_signals, &sig);
    sim.Stop();
    // Taken after Stop, so that the printed totals include what was handled up to the end.
    const gwsim::Stats st = sim.Get_Stats();
    std::cout << "stopped: " << st.datagrams_handled << " frames handled, " << st.Count(gwsim::Request::ReqUd2)
              << " REQ_UD2, " << st.Count(gwsim::Sent::RspUd) << " RSP_UD";
    if (opt.kind == gwsim::StreamKind::Tcp) std::cout << ", " << sim.Connections() << " connections";
    std::cout << std::endl;
    return 0;
}

}  // namespace

// Works in three steps: parse the options, refuse combinations that make no sense, then lay the
// given options over the scenario and run one service until a signal comes. The exit status is 0
// after a normal stop, 1 for an exception while loading or running, and 2 for a refused
// combination; plain parse errors leave with the status CLI11 gives them.
int main(int argc, char **argv) {
    CLI::App app{
        "Simulated Ethernet M-Bus gateway (wired analyzer mode and radio module), or its wired bus on a "
        "pseudo-terminal or a TCP port"};
    app.footer(kFooter);
    std::string address = "127.0.0.2", scenario_path, radio, module_fault;
    // Minus one stands for "not given" and leaves the scenario's value in force. The range checks
    // below start at 0, so a user cannot enter it, while 0 stays usable as a real value. baud can
    // use 0 for this because its range starts at 1. wired_port holds a real default, as it goes
    // into Options and not into the scenario.
    int wired_port = 10000, wireless_port = -1, baud = 0, confirm_at = -1, seed = -1, module_fault_at = -1;
    double time_scale = 1.0, drop = -1, corrupt = -1;
    bool fast = false, verbose = false, no_slave = false, bad_framing = false, never_enable = false;
    bool serial = false, echo = false;
    std::string tcp;
    // The gateway's own options, which mean nothing on a bare bus line.
    std::vector<CLI::Option *> gateway_only;
    // CLI::App owns the options, so the collected pointers are valid as long as app lives. A new
    // option that only the UDP gateway obeys has to be pushed here as well; otherwise --serial and
    // --tcp would accept it and silently do nothing with it.
    gateway_only.push_back(
        app.add_option("--address", address,
                       "Local address to bind (default 127.0.0.2). For a host on this computer that receives radio "
                       "telegrams, not 127.0.0.1: such a host (the library) binds the radio port on its own address "
                       "that leads to the gateway, which is 127.0.0.1 for every loopback gateway address, so on "
                       "127.0.0.1 both would need the same address and port"));
    app.add_option("--scenario", scenario_path, "Scenario JSON file (default: an empty bus, no meters)");
    gateway_only.push_back(
        app.add_option("--wired-port", wired_port, "Port of the wired service")->check(CLI::Range(1, 65535)));
    gateway_only.push_back(
        app.add_option("--wireless-port", wireless_port, "Port of the radio service (default: the scenario's)")
            ->check(CLI::Range(0, 65535)));
    gateway_only.push_back(
        app.add_option("--radio", radio, "Radio module make")->check(CLI::IsMember(gwsim::Radio_Make_Names())));
    app.add_option("--baud", baud, "Bus speed for the answer delays and pacing (default: the scenario's, 2400)")
        ->check(CLI::Range(1, 1000000));
    app.add_flag("--serial", serial, "Serve the wired bus on a pseudo-terminal instead of the UDP gateway");
    app.add_option("--tcp", tcp,
                   "Serve the wired bus on TCP [ADDR:]PORT of a loopback address instead of the UDP gateway "
                   "(ADDR 127.0.0.1 by default; PORT 0: the system chooses)");
    app.add_flag("--echo", echo, "With --serial or --tcp: send back every byte the host writes, at once");
    app.add_flag("--fast", fast, "Answer at once (time scale 0)");
    app.add_option("--time-scale", time_scale, "Factor on bus timing")->check(CLI::Range(0.0, 1000.0));
    gateway_only.push_back(app.add_flag("--no-slave-text", no_slave, "Answer requests nobody answers with NO_SLAVE"));
    app.add_option("--drop", drop, "Share of bus answers lost (0..1)")->check(CLI::Range(0.0, 1.0));
    app.add_option("--corrupt", corrupt, "Share of RSP_UD answers with a wrong checksum (0..1)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--seed", seed, "Seed of the fault generator")->check(CLI::Range(0, 2147483647));
    gateway_only.push_back(app.add_flag("--bad-framing", bad_framing, "Frame the mode answers CR LF instead of LF CR"));
    gateway_only.push_back(app.add_flag("--never-confirm-enable", never_enable, "Ignore the enable commands"));
    gateway_only.push_back(
        app.add_option("--confirm-disable-at", confirm_at, "Answer a disable command from its N-th attempt on; 0 never")
            ->check(CLI::Range(0, 1000000)));
    gateway_only.push_back(
        app.add_option("--module-fault-at", module_fault_at,
                       "Make the module misbehave at its N-th datagram since the configuration mode was entered; 0 "
                       "never")
            ->check(CLI::Range(0, 1000000)));
    gateway_only.push_back(
        app.add_option("--module-fault", module_fault, "How the module misbehaves there (default error)")
            ->check(CLI::IsMember({"error", "silence", "garbage", "short"})));
    app.add_flag("-v,--verbose", verbose, "Print every datagram (or bus frame) received and sent");
    // The macro returns from main on a parse error and also after --help, so the code below runs
    // only with values that have passed their checks.
    CLI11_PARSE(app, argc, argv);

    // One service at a time: the UDP gateway, the pseudo-terminal or the TCP port.
    const bool on_tcp = app.count("--tcp") > 0;
    // Serves both as a flag and as the name used in messages; null means the UDP gateway. on_tcp
    // counts the option instead of looking at its text, so that an unusable value reaches
    // Parse_Tcp_Endpoint and is reported, rather than starting the UDP gateway unasked.
    const char *stream = serial ? "--serial" : on_tcp ? "--tcp" : nullptr;
    if (serial && on_tcp) {
        std::cerr << "mbus-gateway-sim: --serial and --tcp are two services; the simulator serves one at a time "
                     "(the UDP gateway by default, or --serial, or --tcp)."
                  << std::endl;
        return 2;
    }
    if (echo && !stream) {
        std::cerr << "mbus-gateway-sim: --echo applies to the bus line only: give it with --serial or --tcp."
                  << std::endl;
        return 2;
    }
    // Goes by whether an option was given, not by its value: --serial with --wired-port 10000 is
    // refused although 10000 is the default. The first such option in the order of registration is
    // named.
    if (stream)
        for (const CLI::Option *o : gateway_only)
            if (o->count() > 0) {
                std::cerr << "mbus-gateway-sim: " << o->get_name() << " belongs to the UDP gateway; " << stream
                          << " serves the bare bus instead, one service at a time." << std::endl;
                return 2;
            }
    std::optional<std::pair<std::string, uint16_t>> tcp_endpoint;
    // The assignment inside the condition is intended. It runs only with --tcp, so in the other
    // two modes tcp_endpoint stays empty, which is tested again when the stream options are
    // filled.
    if (on_tcp && !(tcp_endpoint = Parse_Tcp_Endpoint(tcp))) {
        std::cerr << "mbus-gateway-sim: --tcp takes [ADDR:]PORT with ADDR a loopback address (127.x.y.z) and PORT "
                     "0..65535, not \""
                  << tcp << "\"." << std::endl;
        return 2;
    }

    try {
        // Without a path a default scenario is used and the options below are applied to it alike.
        gwsim::Scenario sc = scenario_path.empty() ? gwsim::Scenario{} : gwsim::Scenario::Load_File(scenario_path);
        // From here on the command line takes precedence over the scenario, field by field and
        // only where an option was given. The flags can only switch something on: a scenario that
        // sets bad_text_framing keeps it when --bad-framing is absent.
        if (auto make = gwsim::Parse_Radio_Make(radio)) sc.radio = *make;
        if (baud > 0) sc.baud = baud;
        if (no_slave) sc.no_slave_text_for_empty = true;
        if (drop >= 0) sc.faults.drop_rate = drop;
        if (corrupt >= 0) sc.faults.corrupt_checksum_rate = corrupt;
        // The cast loses nothing, as the option's range ends at 2147483647.
        if (seed >= 0) sc.faults.seed = static_cast<uint32_t>(seed);
        if (bad_framing) sc.faults.bad_text_framing = true;
        if (never_enable) sc.faults.never_confirm_enable = true;
        if (confirm_at >= 0) sc.faults.confirm_disable_at = confirm_at;
        if (module_fault_at >= 0) sc.faults.module_fault_at = module_fault_at;
        if (auto kind = gwsim::Parse_Module_Fault(module_fault)) sc.faults.module_fault = *kind;
        // Written into the scenario and not into Options, because the simulator reads a zero in
        // Options as "use the scenario's port". Only this way does --wireless-port 0 arrive as a
        // real zero, for which no radio socket is opened.
        if (wireless_port >= 0) sc.wireless_port = static_cast<uint16_t>(wireless_port);

        if (stream) {
            gwsim::StreamOptions so;
            so.kind = serial ? gwsim::StreamKind::Serial : gwsim::StreamKind::Tcp;
            so.echo = echo;
            // --fast wins over a --time-scale given with it.
            so.time_scale = fast ? 0.0 : time_scale;
            if (tcp_endpoint) {
                so.tcp_address = tcp_endpoint->first;
                so.tcp_port = tcp_endpoint->second;
            }
            if (verbose) so.log = Print_Line;
            // Returned from inside the try block, so that a failing start of the line is reported
            // by the same handler as one of the gateway.
            return Serve_Stream(sc, so);
        }

        gwsim::Options opt;
        opt.address = address;
        opt.wired_port = static_cast<uint16_t>(wired_port);
        opt.time_scale = fast ? 0.0 : time_scale;
        // Without --verbose the callback stays unset, and the gateway then does not even collect
        // log lines.
        if (verbose) opt.log = Print_Line;

        sigset_t stop_signals = Block_Stop_Signals();

        // sc is passed as a copy, since the start-up lines below still read its radio make and its
        // numbers of slaves and meters.
        gwsim::GatewaySimulator sim(sc, opt);
        sim.Start();
        std::cout << "gateway on " << address << ": wired port " << wired_port;
        // Zero means that there is no radio service; the port is then left out here, and the note
        // for hosts is not printed either.
        if (sim.Wireless_Port())
            std::cout << ", radio port " << sim.Wireless_Port() << " (" << gwsim::Radio_Make_Name(sc.radio) << ")";
        std::cout << "; " << sc.slaves.size() << " slaves, " << sc.meters.size() << " radio meters. Ctrl-C ends."
                  << std::endl;
        if (sim.Wireless_Port()) std::cout << Radio_Host_Note(address, sim.Wireless_Port()) << std::endl;
        int sig = 0;
        sigwait(&stop_signals, &sig);
        sim.Stop();
        // Stop has joined the service thread, so the counters no longer change. They live in the
        // simulator object and not in its sockets, which is why they can still be read.
        const gwsim::Stats st = sim.Get_Stats();
        std::cout << "stopped: " << st.datagrams_handled << " datagrams handled, " << st.Count(gwsim::Request::ReqUd2)
                  << " REQ_UD2, " << st.Count(gwsim::Sent::RspUd) << " RSP_UD, " << st.Count(gwsim::Sent::Telegram)
                  << " telegrams forwarded" << std::endl;
        return 0;
    } catch (const std::exception &e) {
        // Reached for a scenario that cannot be loaded or is invalid, and for an address or port
        // that cannot be bound. The simulator's destructor has run by then and has stopped a
        // service already started.
        std::cerr << "mbus-gateway-sim: " << e.what() << std::endl;
        return 1;
    }
}
