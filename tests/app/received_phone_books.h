// The phone books a speed-dial upload leaves in the start folder, as the roads after the session
// load them, and the rows of the image they change.
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "app/transfer_file_services.h"
#include "programming/state.h"
#include "settings/data_image_startup.h"
#include "settings/speed_dial.h"

namespace qzs::app::testing {

// System row 000 and row 980 of telephone 101, the rows the received phone books hold.
inline std::string ReceivedRows(ProgrammingState& state) {
    SpeedDialRecord system{};
    SpeedDialRecord telephone{};
    (void)GetSystemSpeedDial(state, 0, system);
    (void)GetTelephoneSpeedDial(state, 101, 980, telephone);
    std::string bytes(sizeof system + sizeof telephone, '\0');
    std::memcpy(bytes.data(), &system, sizeof system);
    std::memcpy(bytes.data() + sizeof system, &telephone, sizeof telephone);
    return bytes;
}

// sys-tan.txt and tel-tan.txt in folder, written in the main unit's column order from an image
// whose received rows hold numbers; a refused one ends in a row of four fields. False when they
// cannot be written.
[[nodiscard]] inline bool WriteReceivedPhoneBooks(const std::string& folder, bool system_refused,
                                                  bool telephone_refused) {
    auto scratch = std::make_unique<ProgrammingState>();
    InitDataImage(*scratch);
    SpeedDialRecord record{};
    std::strcpy(record.number.data(), "0312345678");
    record.group = '1';
    (void)PutSystemSpeedDial(*scratch, 0, record);
    std::strcpy(record.number.data(), "0398765432");
    (void)PutTelephoneSpeedDial(*scratch, 101, 980, record);
    StateTransferFiles files(*scratch, nullptr);
    if (files.SaveDataFile(1, folder + "/", "sys-tan.txt", 1) != 0 ||
        files.SaveDataFile(2, folder + "/", "tel-tan.txt", 1) != 0) {
        return false;
    }
    for (const auto& [name, refused] :
         {std::pair{"sys-tan.txt", system_refused}, std::pair{"tel-tan.txt", telephone_refused}}) {
        if (!refused) continue;
        std::ofstream out(folder + "/" + name, std::ios::app | std::ios::binary);
        if (!(out << "1,2,3,4\r\n")) return false;
    }
    return true;
}

}  // namespace qzs::app::testing
