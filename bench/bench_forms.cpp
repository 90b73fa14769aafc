// The settings forms: filling the largest page from the image and applying a typical post.
// Goal: the largest page filled as the server serves it within goals.txt's page_fill; a post
// within 1 ms. The same page filled from its template text, as the console fills a page it reads
// anew, and the page with the most command controls, each filled by running its show command, are
// measured beside it.
// Served per request, a page must reach goals.txt's page_per_request of nginx's rate for the same
// bytes (bench/peers.sh measures that).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/goals.h"
#include "programming/state.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_fill.h"
#include "settings/forms/form_post.h"
#include "settings/forms/settings_pages.h"

namespace {

std::string Template(const std::string& name) {
    std::ifstream in(std::filesystem::path(QZS_HTML_DIR) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page whose template is the largest.
std::string LargestPage() {
    std::string largest;
    std::size_t size = 0;
    for (const std::string& name : qzs::SettingsPageNames()) {
        const std::size_t s =
            std::filesystem::file_size(std::filesystem::path(QZS_HTML_DIR) / name);
        if (s > size) {
            size = s;
            largest = name;
        }
    }
    return largest;
}

// The page with the most command controls ("h" names).
std::string BusiestCommandPage() {
    std::string busiest;
    std::size_t most = 0;
    for (const std::string& name : qzs::SettingsPageNames()) {
        const std::string text = Template(name);
        std::size_t count = 0;
        for (std::size_t p = text.find("name=\"h"); p != std::string::npos;
             p = text.find("name=\"h", p + 1)) {
            ++count;
        }
        if (count > most) {
            most = count;
            busiest = name;
        }
    }
    return busiest;
}

void FillPage(benchmark::State& bench, const std::string& name) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    const std::string text = Template(name);
    bench.SetLabel(name);
    for (auto _ : bench) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = ::open_memstream(&buffer, &size);
        qzs::FillFormTemplate(*state, text, out);
        std::fclose(out);
        benchmark::DoNotOptimize(size);
        std::free(buffer);
    }
}

void BM_FillLargestPage(benchmark::State& bench) {
    FillPage(bench, LargestPage());
}
BENCHMARK(BM_FillLargestPage)->Unit(benchmark::kMicrosecond);

// The page as the local server fills it: its template read once and kept, the page built into
// a buffer kept from request to request.
void FillKeptPage(benchmark::State& bench, const std::string& name) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    const qzs::FormTemplate form(Template(name));
    bench.SetLabel(name);
    std::string page;
    for (auto _ : bench) {
        page.clear();
        qzs::FillFormTemplate(*state, form, page);
        benchmark::DoNotOptimize(page.data());
    }
}

void BM_FillLargestKeptPage(benchmark::State& bench) {
    FillKeptPage(bench, LargestPage());
}
BENCHMARK(BM_FillLargestKeptPage)->Unit(benchmark::kMicrosecond);

// The largest page as the server sends it to the browser: kept, and each control with the value
// it was filled with beside it.
void BM_FillLargestServedPage(benchmark::State& bench) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    const std::string name = LargestPage();
    const qzs::FormTemplate form(Template(name));
    bench.SetLabel(name);
    std::string page;
    for (auto _ : bench) {
        page.clear();
        qzs::FormMarks marks;
        marks.twins = true;
        qzs::FillFormTemplate(*state, form, page, marks);
        benchmark::DoNotOptimize(page.data());
    }
    bench.counters["goal_us"] = qzs_bench::Goal("page_fill");
}
BENCHMARK(BM_FillLargestServedPage)->Unit(benchmark::kMicrosecond);

void BM_FillBusiestKeptCommandPage(benchmark::State& bench) {
    FillKeptPage(bench, BusiestCommandPage());
}
BENCHMARK(BM_FillBusiestKeptCommandPage)->Unit(benchmark::kMicrosecond);

void BM_FillBusiestCommandPage(benchmark::State& bench) {
    FillPage(bench, BusiestCommandPage());
}
BENCHMARK(BM_FillBusiestCommandPage)->Unit(benchmark::kMicrosecond);

// A page of settings as the browser posts it: a dozen commands, some with keys and rows.
void BM_PostSettingsPage(benchmark::State& bench) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    const std::string body =
        "h002=1&h155=03&h052_1=0&h052_2=0&h052_3=0&h052_4=0&h052_5=0&"
        "h9320_01_1n1=000&h9320_01_1n2=000&h9320_02_1n1=000&h9320_02_1n2=000&"
        "h9320_03_1n1=000&h9320_03_1n2=000&h9320_04_1n1=000&h9320_04_1n2=000";
    for (auto _ : bench) benchmark::DoNotOptimize(qzs::ApplyFormPost(*state, body));
}
BENCHMARK(BM_PostSettingsPage)->Unit(benchmark::kMicrosecond);

// A page of the phone book: 50 rows of four fields.
void BM_PostPhoneBookPage(benchmark::State& bench) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    std::string body;
    for (int row = 0; row < 50; ++row) {
        char fields[160];
        std::snprintf(fields, sizeof fields,
                      "%ss%03dn1=0312345%03d&s%03dn2=name&s%03dn3=kana&s%03dn4=01",
                      row == 0 ? "" : "&", row, row, row, row, row);
        body += fields;
    }
    for (auto _ : bench) benchmark::DoNotOptimize(qzs::ApplyFormPost(*state, body));
}
BENCHMARK(BM_PostPhoneBookPage)->Unit(benchmark::kMicrosecond);

// The system phone book's first rows posted at once, every row's kana name changed by each post
// so that each is stored and relinked in the name chains. Kana names of three half-width
// characters from the a-row to the wa-row, spread as a phone book spreads them. Storing a row
// should cost the same however many the post holds; us_per_row says what one cost.
void BM_StorePhoneBookRows(benchmark::State& bench) {
    auto state = std::make_unique<qzs::ProgrammingState>();
    qzs::InitDataImage(*state);
    const auto rows = static_cast<int>(bench.range(0));
    std::string bodies[2];
    for (int round = 0; round < 2; ++round) {
        unsigned seed = 12345;
        for (int row = 0; row < rows; ++row) {
            unsigned kana[3];
            for (unsigned& k : kana) {
                seed = seed * 1103515245u + 12345u;
                k = 0xB1 + (seed >> 16) % (0xDC - 0xB1 + 1);
            }
            char fields[160];
            std::snprintf(fields, sizeof fields,
                          "%ss%03dn1=0312345%03d&s%03dn2=name%03d&s%03dn3=%%%02X%%%02X%%%02X%%%02X"
                          "&s%03dn4=0%d",
                          row == 0 ? "" : "&", row, row, row, row, row, kana[0], kana[1], kana[2],
                          0xB1 + round, row, 1 + row % 7);
            bodies[round] += fields;
        }
    }
    int round = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(qzs::ApplyFormPost(*state, bodies[round]));
        round = 1 - round;
    }
    bench.counters["us_per_row"] = benchmark::Counter(
        static_cast<double>(rows),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.counters["goal_us_per_row"] = qzs_bench::Goal("phone_book_row");
}
BENCHMARK(BM_StorePhoneBookRows)->Arg(6)->Arg(60)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
