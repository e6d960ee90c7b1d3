// The simulator's scenario loader: strict JSON with slaves, meters, faults and references
// to corpus files. Any text: a ScenarioError or a scenario, never a crash or another kind
// of failure. Relative file references are taken from the shipped scenarios' folder; an
// input with any text that, taken as such a reference, leads outside that folder or the
// test corpus is skipped, so that the fuzzer never reads device files or the rest of the
// machine.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "gateway_sim/scenario.h"

namespace {

namespace fs = std::filesystem;

bool Inside(const fs::path &p, const fs::path &dir) {
    const std::string a = p.string(), d = dir.string();
    return a.size() >= d.size() && a.compare(0, d.size(), d) == 0;
}

bool Names_Outside_Paths(const nlohmann::json &j) {
    if (j.is_string()) {
        const auto &s = j.get_ref<const std::string &>();
        static const fs::path scenarios = fs::path(GATEWAY_SIM_SCENARIO_DIR).lexically_normal();
        static const fs::path corpus = fs::path(KORVEX_CORPUS_DIR).lexically_normal();
        if (s.find('\0') != std::string::npos) return true;
        const fs::path p = (scenarios / s).lexically_normal();
        return !Inside(p, scenarios) && !Inside(p, corpus);
    }
    if (j.is_structured())
        for (const auto &item : j)
            if (Names_Outside_Paths(item)) return true;
    if (j.is_object())
        for (auto it = j.begin(); it != j.end(); ++it)
            if (Names_Outside_Paths(nlohmann::json(it.key()))) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const nlohmann::json probe = nlohmann::json::parse(text, nullptr, false);
    if (!probe.is_discarded() && Names_Outside_Paths(probe)) return 0;
    try {
        (void)gwsim::Scenario::Parse(text, GATEWAY_SIM_SCENARIO_DIR);
    } catch (const gwsim::ScenarioError &) {
        // refused with its reason
    }
    return 0;
}
