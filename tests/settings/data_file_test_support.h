// What the tests of the data files share: a freshly started image, and a clock that always tells
// the same minute, so a file the tests write has the same header bytes on every run and can be
// compared whole.
#pragma once

#include <ctime>
#include <memory>

#include "programming/state.h"
#include "settings/data_file.h"
#include "settings/data_image_startup.h"

namespace qzs {

// An image as the program holds it after starting with no data file.
inline std::unique_ptr<ProgrammingState> FreshState() {
    auto state = std::make_unique<ProgrammingState>();
    InitDataImage(*state);
    return state;
}

// Hooks whose local time is the given minute (month 1-12); no progress callback.
inline DataFileHooks FixedClock(int year, int month, int day, int hour = 0, int minute = 0) {
    DataFileHooks hooks;
    hooks.local_time = [=] {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        return t;
    };
    return hooks;
}

}  // namespace qzs
