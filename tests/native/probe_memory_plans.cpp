// A test-only program for tests/test_memory_plans.py, which holds each function's measured peak
// memory against its plan: it prints the bytes a call plans to hold, the kernel's plan and the
// entry point's holdings computed by the very functions the call checks before it allocates, for
// the sizes and options read from standard input.
//
// One request a line, one answer a line:
//   FUNCTION NAME=VALUE ...  ->  BYTES, and for SSA and MSSA MATRIX_FREE FFT_AVERAGING SOLVER
// The function is the module's name for it, and the fields are the ones tests/call_table.py lists
// for its plan, written by the test from that one list: a field the answer below does not read,
// or one it reads that the request lacks, is an error, so the two cannot drift apart. A period
// of "none" is an absent one. The Gabor plans are those of the widest frame kernels the machine
// has, as the module uses.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "binding/holdings.hpp"
#include "classical/ma_baseline.hpp"
#include "classical/std_decompose.hpp"
#include "gabor/cluster.hpp"
#include "gabor/stft.hpp"
#include "ssa/ssa_decompose.hpp"
#include "vmd/vmd.hpp"

namespace {

using ostrel::SimdPaths;

// A request's fields by name; each one read is ticked off, so that the fields left over show.
class Fields {
public:
    explicit Fields(std::istringstream &line) {
        std::string field;
        while (line >> field) {
            const auto equals = field.find('=');
            if (equals == std::string::npos ||
                !values_.emplace(field.substr(0, equals), field.substr(equals + 1)).second)
                throw std::invalid_argument("malformed or repeated field " + field);
        }
    }

    std::int64_t size(const std::string &name) { return std::stoll(text(name)); }
    std::int32_t int32(const std::string &name) { return static_cast<std::int32_t>(std::stol(text(name))); }
    std::optional<std::int32_t> optional_int32(const std::string &name) {
        if (text(name) == "none") return std::nullopt;
        return int32(name);
    }
    // strtod reads "inf" and "nan", as Python writes them.
    double real(const std::string &name) { return std::strtod(text(name).c_str(), nullptr); }

    const std::string &text(const std::string &name) {
        const auto found = values_.find(name);
        if (found == values_.end()) throw std::invalid_argument("missing field " + name);
        read_.insert(name);
        return found->second;
    }

    void require_all_read() const {
        for (const auto &[name, value] : values_)
            if (!read_.count(name)) throw std::invalid_argument("unread field " + name + "=" + value);
    }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> read_;
};

struct Answer {
    std::int64_t bytes = 0;
    std::optional<ostrel::SsaPaths> paths;  // SSA and MSSA only
};

ostrel::VmdParams vmd_params(Fields &f) {
    ostrel::VmdParams params;
    params.alpha = f.real("alpha");
    params.tau = f.real("tau");
    params.K = f.int32("K");
    return params;
}

ostrel::gabor::ClusterOptions cluster_options(Fields &f) {
    ostrel::gabor::ClusterOptions options;
    options.win_len = f.int32("win_len");
    options.hop = f.int32("hop");
    options.n_fft = f.int32("n_fft");
    return options;
}

// Each function's plan: one expression per function, the total the entry point checks.
using Plan = Answer (*)(Fields &);
const std::map<std::string, Plan> PLANS = {
    {"ma_baseline_decompose",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(
             ostrel::ma_baseline_planned_bytes(f.size("n"), f.int32("trend_window"), f.optional_int32("season_period")),
             ostrel::binding::ma_baseline_holdings(f.size("n")))};
     }},
    {"std_decompose",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(
             ostrel::std_planned_bytes(f.size("n"), f.optional_int32("period"),
                                       ostrel::normalise_std_variant(f.text("variant")), f.int32("max_period_search")),
             ostrel::binding::std_holdings(f.size("n")))};
     }},
    {"ssa_decompose",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(ostrel::ssa_planned_bytes(f.size("n"), 1, f.int32("window"), f.int32("rank"),
                                                                 f.text("speed_mode")),
                                       ostrel::binding::ssa_holdings(f.size("n"), 1, false)),
                 ostrel::ssa_paths(f.size("n"), 1, f.int32("window"), f.int32("rank"), f.text("speed_mode"))};
     }},
    {"mssa_decompose",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(
                     ostrel::ssa_planned_bytes(f.size("n"), f.size("channels"), f.int32("window"), f.int32("rank"),
                                               f.text("speed_mode")),
                     ostrel::binding::ssa_holdings(f.size("n"), f.size("channels"), f.size("channels") > 1)),
                 ostrel::ssa_paths(f.size("n"), f.size("channels"), f.int32("window"), f.int32("rank"),
                                   f.text("speed_mode"))};
     }},
    {"vmd_decompose",
     [](Fields &f) -> Answer {
         return {
             ostrel::planned_total(ostrel::vmd_planned_bytes(f.size("n"), vmd_params(f)),
                                   ostrel::binding::vmd_holdings(f.size("n"), ostrel::vmd_mode_length(f.size("n"))))};
     }},
    {"gabor_stft_rfft",
     [](Fields &f) -> Answer {
         return {
             ostrel::planned_total(ostrel::gabor::stft_planned_bytes(f.size("n"), f.int32("win_len"), f.int32("hop"),
                                                                     f.int32("n_fft"), SimdPaths::allowed),
                                   ostrel::binding::stft_holdings(f.size("n")))};
     }},
    {"gabor_istft_rfft",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(ostrel::gabor::istft_planned_bytes(f.int32("win_len"), f.int32("n_fft"),
                                                                          f.int32("length"), SimdPaths::allowed),
                                       ostrel::binding::istft_holdings(f.size("frames") * (f.int32("n_fft") / 2 + 1)))};
     }},
    {"gabor_cluster_decompose",
     [](Fields &f) -> Answer {
         return {ostrel::planned_total(
             ostrel::gabor::cluster_planned_bytes(f.size("n"), f.size("clusters"), cluster_options(f),
                                                  SimdPaths::allowed, f.size("components")),
             ostrel::binding::cluster_holdings(f.size("n")))};
     }},
};

void answer(const std::string &request) {
    std::istringstream line(request);
    std::string function;
    line >> function;
    const auto plan = PLANS.find(function);
    if (plan == PLANS.end()) throw std::invalid_argument("no plan for a function named " + function);
    Fields fields(line);
    const Answer answer = plan->second(fields);
    fields.require_all_read();
    std::cout << answer.bytes;
    if (answer.paths)
        std::cout << ' ' << answer.paths->matrix_free << ' ' << answer.paths->fft_averaging << ' '
                  << static_cast<int>(answer.paths->solver);
    std::cout << '\n';
}

}  // namespace

int main() {
    std::string request;
    while (std::getline(std::cin, request)) {
        if (request.empty()) continue;
        try {
            answer(request);
        } catch (const std::exception &error) {
            std::cerr << "probe_memory_plans: " << error.what() << " in request: " << request << '\n';
            return 1;
        }
    }
    return 0;
}
