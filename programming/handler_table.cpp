#include "programming/handler_table.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <stdexcept>

#include "programming/command_table.h"
#include "programming/handlers/handlers.h"
#include "programming/state.h"
#include "programming/terminal.h"

namespace qzs {
namespace {

struct SlotRow {
    std::size_t slot;
    HandlerFunction store;
    HandlerFunction show;
};

// One row per slot: the store half, the show half, and which commands reach it; the slots that
// are rows of a shape (nullptr here) take their pair from their slot file. AcceptEntry
// fills the store half of the show-only slots and the show half of the store-only ones;
// RejectEntry both halves of slot 60 and of slots 156-158 (no command; their tables are not
// known well enough to keep) and the store half of *860. Slots that no command reaches
// keep their pair all the same, so that every descriptor byte 9 up to 210 finds one.
constexpr std::array<SlotRow, kHandlerSlotCount> kSlotRows{{
    SlotRow{0, nullptr, nullptr},                     // 99 commands from *002
    SlotRow{1, &StoreHandler001, &ShowHandler001},    // *332
    SlotRow{2, &StoreHandler002, &ShowHandler002},    // no command
    SlotRow{3, nullptr, nullptr},                     // 3 commands from *001
    SlotRow{4, nullptr, nullptr},                     // 9 commands from *122
    SlotRow{5, nullptr, nullptr},                     // *9319
    SlotRow{6, &StoreHandler006, &ShowHandler006},    // no command
    SlotRow{7, &StoreHandler007, &ShowHandler007},    // 3 commands from *9200
    SlotRow{8, nullptr, nullptr},                     // 26 commands from *028
    SlotRow{9, &StoreHandler009, &ShowHandler009},    // no command
    SlotRow{10, &StoreHandler010, &ShowHandler010},   // 7 commands from *025
    SlotRow{11, nullptr, nullptr},                    // *9223
    SlotRow{12, &StoreHandler012, &ShowHandler012},   // *360
    SlotRow{13, nullptr, nullptr},                    // 2 commands from *101
    SlotRow{14, nullptr, nullptr},                    // *9222
    SlotRow{15, nullptr, nullptr},                    // *721
    SlotRow{16, &StoreHandler016, &ShowHandler016},   // 20 commands from *038
    SlotRow{17, &StoreHandler017, &ShowHandler017},   // 9 commands from *027
    SlotRow{18, &StoreHandler018, &ShowHandler018},   // 4 commands from *150
    SlotRow{19, &StoreHandler019, &ShowHandler019},   // *080
    SlotRow{20, nullptr, nullptr},                    // no command
    SlotRow{21, &StoreHandler021, &ShowHandler021},   // 4 commands from *181
    SlotRow{22, &AcceptEntry, &ShowHandler022},       // *010
    SlotRow{23, &StoreHandler023, &ShowHandler023},   // 2 commands from *034
    SlotRow{24, nullptr, nullptr},                    // 2 commands from *019
    SlotRow{25, nullptr, nullptr},                    // no command
    SlotRow{26, nullptr, nullptr},                    // 4 commands from *9231
    SlotRow{27, nullptr, nullptr},                    // no command
    SlotRow{28, &StoreHandler028, &ShowHandler028},   // *9233
    SlotRow{29, nullptr, nullptr},                    // 4 commands from *115
    SlotRow{30, nullptr, nullptr},                    // no command
    SlotRow{31, &StoreHandler031, &ShowHandler031},   // 3 commands from *732
    SlotRow{32, &StoreHandler032, &ShowHandler032},   // *9309
    SlotRow{33, &RejectEntry, &RejectEntry},          // no command
    SlotRow{34, &AcceptEntry, &ShowHandler034},       // 3 commands from *014
    SlotRow{35, &StoreHandler035, &ShowHandler035},   // 3 commands from *328
    SlotRow{36, &StoreHandler036, &ShowHandler036},   // 5 commands from *386
    SlotRow{37, &RejectEntry, &RejectEntry},          // no command
    SlotRow{38, &RejectEntry, &RejectEntry},          // no command
    SlotRow{39, &StoreHandler039, &ShowHandler039},   // 4 commands from *154
    SlotRow{40, nullptr, nullptr},                    // 2 commands from *9234
    SlotRow{41, nullptr, nullptr},                    // *731
    SlotRow{42, &StoreHandler042, &ShowHandler042},   // *362
    SlotRow{43, &StoreHandler043, &ShowHandler043},   // *084
    SlotRow{44, &StoreHandler044, &ShowHandler044},   // *081
    SlotRow{45, nullptr, nullptr},                    // 2 commands from *503
    SlotRow{46, &StoreHandler046, &ShowHandler046},   // 2 commands from *130
    SlotRow{47, &StoreHandler047, &ShowHandler047},   // *126
    SlotRow{48, &StoreHandler048, &ShowHandler048},   // no command
    SlotRow{49, &StoreHandler049, &ShowHandler049},   // no command
    SlotRow{50, &StoreHandler050, &ShowHandler050},   // *9320
    SlotRow{51, &AcceptEntry, &AcceptEntry},          // no command
    SlotRow{52, &StoreHandler052, &ShowHandler052},   // no command
    SlotRow{53, &StoreHandler053, &ShowHandler053},   // 3 commands from *103
    SlotRow{54, &StoreHandler054, &ShowHandler054},   // *9314
    SlotRow{55, &StoreHandler055, &ShowHandler055},   // 2 commands from *098
    SlotRow{56, &StoreHandler056, &ShowHandler056},   // *850
    SlotRow{57, &StoreHandler057, &ShowHandler057},   // *9321
    SlotRow{58, &StoreHandler058, &ShowHandler058},   // *361
    SlotRow{59, nullptr, nullptr},                    // no command
    SlotRow{60, &RejectEntry, &RejectEntry},          // 330 commands from *005
    SlotRow{61, &StoreHandler061, &AcceptEntry},      // *007
    SlotRow{62, &RejectEntry, &RejectEntry},          // no command
    SlotRow{63, &StoreHandler063, &ShowHandler063},   // *9337
    SlotRow{64, &StoreHandler064, &ShowHandler064},   // 2 commands from *000
    SlotRow{65, &StoreHandler065, &ShowHandler065},   // 3 commands from *163
    SlotRow{66, &StoreHandler066, &ShowHandler066},   // *9278
    SlotRow{67, &AcceptEntry, &ShowHandler067},       // *012
    SlotRow{68, nullptr, nullptr},                    // 33 commands from *111
    SlotRow{69, &StoreHandler069, &ShowHandler069},   // no command
    SlotRow{70, &StoreHandler070, &ShowHandler070},   // *140
    SlotRow{71, &StoreHandler071, &ShowHandler071},   // *351
    SlotRow{72, nullptr, nullptr},                    // *113
    SlotRow{73, &StoreHandler073, &ShowHandler073},   // *009
    SlotRow{74, nullptr, nullptr},                    // 3 commands from *325
    SlotRow{75, nullptr, nullptr},                    // *642
    SlotRow{76, nullptr, nullptr},                    // 5 commands from *520
    SlotRow{77, nullptr, nullptr},                    // *366
    SlotRow{78, &StoreHandler078, &ShowHandler078},   // *707
    SlotRow{79, nullptr, nullptr},                    // *180
    SlotRow{80, &StoreHandler080, &ShowHandler080},   // no command
    SlotRow{81, &StoreHandler081, &ShowHandler081},   // no command
    SlotRow{82, &StoreHandler082, &ShowHandler082},   // no command
    SlotRow{83, nullptr, nullptr},                    // 11 commands from *013
    SlotRow{84, &StoreHandler084, &AcceptEntry},      // no command
    SlotRow{85, &StoreHandler085, &ShowHandler085},   // no command
    SlotRow{86, nullptr, nullptr},                    // 2 commands from *040
    SlotRow{87, &StoreHandler087, &ShowHandler087},   // no command
    SlotRow{88, &StoreHandler088, &ShowHandler088},   // no command
    SlotRow{89, nullptr, nullptr},                    // *300
    SlotRow{90, &StoreHandler090, &ShowHandler090},   // 2 commands from *110
    SlotRow{91, nullptr, nullptr},                    // *112
    SlotRow{92, nullptr, nullptr},                    // 2 commands from *641
    SlotRow{93, &RejectEntry, &RejectEntry},          // no command
    SlotRow{94, &StoreHandler094, &ShowHandler094},   // *082
    SlotRow{95, &StoreHandler095, &ShowHandler095},   // 2 commands from *323
    SlotRow{96, &AcceptEntry, &ShowHandler096},       // *011
    SlotRow{97, nullptr, nullptr},                    // *016
    SlotRow{98, &AcceptEntry, &ShowHandler098},       // *018
    SlotRow{99, &StoreHandler099, &ShowHandler099},   // *017
    SlotRow{100, &AcceptEntry, &ShowHandler100},      // 3 commands from *003
    SlotRow{101, &StoreHandler101, &ShowHandler101},  // no command
    SlotRow{102, &StoreHandler102, &ShowHandler102},  // 7 commands from *035
    SlotRow{103, &StoreHandler103, &ShowHandler103},  // 2 commands from *085
    SlotRow{104, nullptr, nullptr},                   // no command
    SlotRow{105, &StoreHandler105, &ShowHandler105},  // no command
    SlotRow{106, nullptr, nullptr},                   // 5 commands from *047
    SlotRow{107, &AcceptEntry, &ShowHandler107},      // 2 commands from *021
    SlotRow{108, &StoreHandler108, &ShowHandler108},  // *9306
    SlotRow{109, &StoreHandler109, &ShowHandler109},  // no command
    SlotRow{110, &StoreHandler110, &ShowHandler110},  // 15 commands from *314
    SlotRow{111, &StoreHandler111, &ShowHandler111},  // no command
    SlotRow{112, nullptr, nullptr},                   // no command
    SlotRow{113, nullptr, nullptr},                   // no command
    SlotRow{114, nullptr, nullptr},                   // 5 commands from *050
    SlotRow{115, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{116, nullptr, nullptr},                   // *9202
    SlotRow{117, nullptr, nullptr},                   // 4 commands from *9203
    SlotRow{118, &RejectEntry, &RejectEntry},         // no command
    SlotRow{119, nullptr, nullptr},                   // *144
    SlotRow{120, nullptr, nullptr},                   // *301
    SlotRow{121, nullptr, nullptr},                   // 3 commands from *088
    SlotRow{122, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{123, nullptr, nullptr},                   // 3 commands from *302
    SlotRow{124, nullptr, nullptr},                   // *087
    SlotRow{125, &StoreHandler125, &ShowHandler125},  // no command
    SlotRow{126, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{127, &StoreHandler127, &ShowHandler127},  // *679
    SlotRow{128, &StoreHandler128, &ShowHandler128},  // no command
    SlotRow{129, &StoreHandler129, &ShowHandler129},  // 4 commands from *370
    SlotRow{130, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{131, nullptr, nullptr},                   // no command
    SlotRow{132, &StoreHandler132, &ShowHandler132},  // 2 commands from *9315
    SlotRow{133, &StoreHandler133, &ShowHandler133},  // *9316
    SlotRow{134, &StoreHandler134, &ShowHandler134},  // no command
    SlotRow{135, nullptr, nullptr},                   // 3 commands from *042
    SlotRow{136, &StoreHandler136, &ShowHandler136},  // *090
    SlotRow{137, nullptr, nullptr},                   // 3 commands from *321
    SlotRow{138, &StoreHandler138, &ShowHandler138},  // 8 commands from *9442
    SlotRow{139, nullptr, nullptr},                   // no command
    SlotRow{140, &StoreHandler140, &AcceptEntry},     // no command
    SlotRow{141, &StoreHandler141, &ShowHandler141},  // 2 commands from *355
    SlotRow{142, &StoreHandler142, &ShowHandler142},  // *356
    SlotRow{143, nullptr, nullptr},                   // 2 commands from *365
    SlotRow{144, nullptr, nullptr},                   // no command
    SlotRow{145, &StoreHandler145, &ShowHandler145},  // *334
    SlotRow{146, &StoreHandler146, &ShowHandler146},  // no command
    SlotRow{147, &StoreHandler147, &ShowHandler147},  // no command
    SlotRow{148, nullptr, nullptr},                   // *9301
    SlotRow{149, nullptr, nullptr},                   // 8 commands from *183
    SlotRow{150, nullptr, nullptr},                   // no command
    SlotRow{151, &StoreHandler151, &ShowHandler151},  // no command
    SlotRow{152, &StoreHandler152, &ShowHandler152},  // 2 commands from *331
    SlotRow{153, nullptr, nullptr},                   // 4 commands from *033
    SlotRow{154, &StoreHandler154, &ShowHandler154},  // 3 commands from *9230
    SlotRow{155, nullptr, nullptr},                   // no command
    SlotRow{156, &RejectEntry, &RejectEntry},         // no command
    SlotRow{157, &RejectEntry, &RejectEntry},         // no command
    SlotRow{158, &RejectEntry, &RejectEntry},         // no command
    SlotRow{159, &StoreHandler159, &ShowHandler159},  // no command
    SlotRow{160, &StoreHandler160, &ShowHandler160},  // *030
    SlotRow{161, nullptr, nullptr},                   // *711
    SlotRow{162, nullptr, nullptr},                   // 4 commands from *390
    SlotRow{163, &StoreHandler163, &ShowHandler163},  // 11 commands from *382
    SlotRow{164, &StoreHandler164, &ShowHandler164},  // 3 commands from *395
    SlotRow{165, nullptr, nullptr},                   // 5 commands from *340
    SlotRow{166, &StoreHandler166, &ShowHandler166},  // 9 commands from *381
    SlotRow{167, nullptr, nullptr},                   // *364
    SlotRow{168, nullptr, nullptr},                   // *9290
    SlotRow{169, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{170, &StoreHandler170, &ShowHandler170},  // *9500
    SlotRow{171, &StoreHandler171, &ShowHandler171},  // *9501
    SlotRow{172, &StoreHandler172, &ShowHandler172},  // no command
    SlotRow{173, &StoreHandler173, &ShowHandler173},  // no command
    SlotRow{174, &StoreHandler174, &ShowHandler174},  // no command
    SlotRow{175, &StoreHandler175, &ShowHandler175},  // *9502
    SlotRow{176, &StoreHandler176, &ShowHandler176},  // *9521
    SlotRow{177, &StoreHandler177, &ShowHandler177},  // no command
    SlotRow{178, &StoreHandler178, &ShowHandler178},  // *9530
    SlotRow{179, &StoreHandler179, &ShowHandler179},  // *9523
    SlotRow{180, &StoreHandler180, &ShowHandler180},  // no command
    SlotRow{181, &StoreHandler181, &ShowHandler181},  // no command
    SlotRow{182, &StoreHandler182, &ShowHandler182},  // *305
    SlotRow{183, nullptr, nullptr},                   // 2 commands from *310
    SlotRow{184, nullptr, nullptr},                   // 2 commands from *312
    SlotRow{185, &StoreHandler185, &ShowHandler185},  // *160
    SlotRow{186, &StoreHandler186, &ShowHandler186},  // 3 commands from *161
    SlotRow{187, nullptr, nullptr},                   // *349
    SlotRow{188, &StoreHandler188, &ShowHandler188},  // *616
    SlotRow{189, &StoreHandler189, &ShowHandler189},  // *601
    SlotRow{190, &StoreHandler190, &ShowHandler190},  // 2 commands from *165
    SlotRow{191, &StoreHandler191, &ShowHandler191},  // *619
    SlotRow{192, nullptr, nullptr},                   // 2 commands from *681
    SlotRow{193, &StoreHandler193, &ShowHandler193},  // *029
    SlotRow{194, nullptr, nullptr},                   // *026
    SlotRow{195, &StoreHandler195, &ShowHandler195},  // 9 commands from *9400
    SlotRow{196, nullptr, nullptr},                   // 7 commands from *9402
    SlotRow{197, &RejectEntry, &ShowHandler197},      // *860
    SlotRow{198, nullptr, nullptr},                   // 4 commands from *9430
    SlotRow{199, nullptr, nullptr},                   // 2 commands from *9431
    SlotRow{200, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{201, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{202, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{203, &AcceptEntry, &AcceptEntry},         // no command
    SlotRow{204, nullptr, nullptr},                   // *9141
    SlotRow{205, nullptr, nullptr},                   // *9226
    SlotRow{206, &StoreHandler206, &ShowHandler206},  // *422
    SlotRow{207, &StoreHandler207, &ShowHandler207},  // *699
    SlotRow{208, nullptr, nullptr},                   // 2 commands from *9210
    SlotRow{209, &StoreHandler209, &ShowHandler209},  // *824
    SlotRow{210, &StoreHandler210, &ShowHandler210},  // *9361
}};

constexpr bool RowsInSlotOrder() {
    for (std::size_t i = 0; i < kSlotRows.size(); ++i) {
        if (kSlotRows[i].slot != i) return false;
    }
    return true;
}
static_assert(RowsInSlotOrder());

// The hand-written pairs, then the slots of the shapes from their slot files' rows. A shape slot
// must stand empty above and every slot must end with both halves: anything else is a slip in
// the rows, found at the first key any test types.
CommandHandlerTable MakeBuiltInTable() {
    CommandHandlerTable table;
    for (const SlotRow& row : kSlotRows) {
        table.store[row.slot] = row.store;
        table.show[row.slot] = row.show;
    }
    for (const std::span<const ShapeSlot> slots :
         {ShapeSlots000To009(), ShapeSlots010To019(), ShapeSlots020To029(), ShapeSlots030To039(),
          ShapeSlots040To049(), ShapeSlots050To059(), ShapeSlots060To069(), ShapeSlots070To079(),
          ShapeSlots080To089(), ShapeSlots090To099(), ShapeSlots100To109(), ShapeSlots110To119(),
          ShapeSlots120To129(), ShapeSlots130To139(), ShapeSlots140To149(), ShapeSlots150To159(),
          ShapeSlots160To169(), ShapeSlots180To189(), ShapeSlots190To199(), ShapeSlots200To210()}) {
        for (const ShapeSlot& shape : slots) {
            if (shape.slot >= kHandlerSlotCount || table.store[shape.slot] != nullptr ||
                table.show[shape.slot] != nullptr) {
                throw std::logic_error("handler table: a shape's slot has a pair already");
            }
            table.store[shape.slot] = shape.store;
            table.show[shape.slot] = shape.show;
        }
    }
    for (std::size_t slot = 0; slot < kHandlerSlotCount; ++slot) {
        if (table.store[slot] == nullptr || table.show[slot] == nullptr) {
            throw std::logic_error("handler table: a slot without its pair");
        }
    }
    return table;
}

using Half = std::array<HandlerFunction, kHandlerSlotCount> CommandHandlerTable::*;

std::uint8_t Dispatch(ProgrammingState& state, TerminalRecord& record, Half half) {
    const CommandLookupCache::Found found =
        state.command_lookup.Find(state.keypad.command_table, record.line.CStr());
    state.current_command.index = found.index;
    state.current_command.four_digit = IsFourDigitCommand(record);
    const std::uint8_t slot = found.descriptor->HandlerSlot();
    if (slot >= kHandlerSlotCount) return kHandlerRejected;
    const HandlerFunction handler = (ActiveHandlerTable(state).*half)[slot];
    return handler != nullptr ? handler(state, record) : kHandlerRejected;
}

}  // namespace

const CommandHandlerTable& BuiltInHandlerTable() {
    static const CommandHandlerTable table = MakeBuiltInTable();
    return table;
}

const CommandHandlerTable& ActiveHandlerTable(const ProgrammingState& state) {
    return state.keypad.handler_table != nullptr ? *state.keypad.handler_table
                                                 : BuiltInHandlerTable();
}

std::uint8_t StoreEnteredData(ProgrammingState& state, TerminalRecord& record) {
    return Dispatch(state, record, &CommandHandlerTable::store);
}

std::uint8_t ShowCurrentData(ProgrammingState& state, TerminalRecord& record) {
    return Dispatch(state, record, &CommandHandlerTable::show);
}

std::uint8_t AcceptEntry(ProgrammingState&, TerminalRecord&) {
    return kHandlerAccepted;
}

std::uint8_t RejectEntry(ProgrammingState&, TerminalRecord&) {
    return kHandlerRejected;
}

}  // namespace qzs
