// The goals of bench/goals.txt, read by name when a benchmark runs: each benchmark prints its
// rows' goal beside their figures as a counter, so a goal is written in one place only and a
// benchmark can never check an older one.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace qzs_bench {

// The goal's figure in its unit (goals.txt's fourth column), or 0 when the table has no such
// row: a counter of 0 beside a figure shows the row is missing.
inline double Goal(std::string_view name) {
    std::ifstream in(QZS_SOURCE_DIR "/bench/goals.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, side;
        double figure = 0;
        if (words >> key >> side >> figure && key == name) return figure;
    }
    return 0;
}

}  // namespace qzs_bench
