// Runs the benchmarks, then prints each fast figure as a ratio against the
// straightforward one measured in the same run: a benchmark named
// ".../fast..." is paired with the one of the same name with "reference".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times_[name] = run.GetAdjustedRealTime();
        }
        for (const auto& [name, time] : medians_) times_[name] = time;
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratios() const
    {
        std::printf("\nspeed-up against the straightforward kernel (same run):\n");
        for (const auto& [name, time] : times_) {
            const auto at = name.find("fast");
            if (at == std::string::npos) continue;
            std::string base = name;
            const auto end = base.find('/', at);
            base.replace(at, end == std::string::npos ? std::string::npos : end - at, "reference");
            const auto ref = times_.find(base);
            if (ref == times_.end() || time <= 0.0) continue;
            std::printf("  %-48s %7.2f x\n", name.c_str(), ref->second / time);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
