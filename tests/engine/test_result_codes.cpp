// The engine's table of result codes against the codes its objects are documented to answer:
// every number in the table is one of those, and no number has two rows (two names for one code
// would let a caller test for one and miss the other).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/include/kpengn_codes.h"

namespace {

struct Row {
    int32_t code;
    const char* name;
    const char* meaning;
};

std::vector<Row> Table() {
#define ROW_(NAME, CODE, MEANING) Row{CODE, #NAME, MEANING},
    return {KPE_CODES(ROW_)};
#undef ROW_
}

// The codes each part of the engine is documented to answer (failure tables, steps and code
// lists), written down apart from the table; a code answered by several parts stands under the
// first that tells what it means.
struct DocumentedCodes {
    const char* answeredBy;
    std::vector<int32_t> codes;
};

const std::vector<DocumentedCodes>& Transcription() {
    static const std::vector<DocumentedCodes> documented = {
        {.answeredBy = "exports and module", .codes = {-1, -2, -3, -4, -5, -7, -10000, -10001}},
        {.answeredBy = "application",
         .codes = {-6, -11, -10003, -10101, -10102, -10103, -10113, -10311, -10312}},
        {.answeredBy = "report-file container",
         .codes = {-100, -111, -112, -113, -114, -115, -116, -17220, -17221, -17222, -17223, -17225,
                   -17226, -19000, -19001}},
        {.answeredBy = "units and byte stream", .codes = {-8, -9, -150}},
        {.answeredBy = "report",
         .codes = {-120, -10204, -10302, -19002, -19004, -19005, -19999, -20000}},
        {.answeredBy = "object collection",
         .codes = {-10, -10002, -10005, -10006, -10007, -10303, -10304, -10305, -10306, -10308,
                   -19003, -19006}},
        {.answeredBy = "drawing object", .codes = {-10309, -10310, -14018}},
        {.answeredBy = "printer job",
         .codes = {-10004, -10008, -10104, -10105, -10107, -10108, -10109, -10112, -10114,
                   -10115, -10116, -10117, -10201, -10202, -10206, -10301, -10313, -12000,
                   -12001, -12002, -12003, -12004, -12010, -12011, -12012, -13000, -13002}},
        {.answeredBy = "print loop", .codes = {-10205, -13001}},
        {.answeredBy = "cancel dialog and asynchronous printing",
         .codes = {-10400, -10401, -10402, -11005}},
        {.answeredBy = "printer selection", .codes = {-11001, -11002, -11003, -11004}},
        {.answeredBy = "PDF document",
         .codes = {-14008, -14010, -15000, -15001, -15002, -15003, -15004, -15010, -15017, -15200,
                   -15201, -16400, -16401, -16402, -16800}},
        {.answeredBy = "metafile translation",
         .codes = {-15015, -15150, -15151, -15152, -15153, -15154, -15155, -15156, -16004, -16365}},
        {.answeredBy = "PDF writer",
         .codes = {-15011, -15012, -15016, -15018, -15100, -15180, -15220, -15221, -15222, -15223,
                   -15225, -15226}},
        {.answeredBy = "PDF fonts",
         .codes = {-15005, -15013, -15014, -15101, -15102, -15103, -15104, -15105, -16006, -16252,
                   -16253}},
        {.answeredBy = "TrueType subsetting",
         .codes = {-16000, -16001, -16002, -16005, -16007, -16010, -16102, -16103, -16104, -16110,
                   -16111, -16200, -16201, -16205, -16206, -16210, -16211, -16215, -16216, -16217,
                   -16221, -16222, -16225, -16230, -16235, -16240, -16245, -16251, -16255, -16260,
                   -16265, -16270, -16275, -16280, -16285, -16290, -16295, -16300, -16305, -16310,
                   -16315, -16320, -16325, -16330, -16335, -16340, -16345, -16350, -16355, -16360}},
        {.answeredBy = "preview",
         .codes = {-14001, -14002, -14003, -14004, -14005, -14006, -14007, -14009, -14012, -14016,
                   -14020, -14021}},
        {.answeredBy = "recorded page list", .codes = {-14015}},
        {.answeredBy = "report-file object", .codes = {-17000, -17200, -17227, -17310}},
    };
    return documented;
}

TEST(ResultCodeTable, EveryCodeIsOneTheEngineIsDocumentedToAnswer) {
    std::map<int32_t, std::string> named = {{0, "success"}};
    for (const DocumentedCodes& part : Transcription()) {
        for (int32_t code : part.codes) named.emplace(code, part.answeredBy);
    }
    for (const Row& row : Table()) {
        EXPECT_TRUE(named.count(row.code) != 0) << row.name << " = " << row.code;
        EXPECT_NE(std::string(row.meaning), "") << row.name;
    }
}

TEST(ResultCodeTable, OneRowForEachCode) {
    std::vector<Row> rows = Table();
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.code < b.code; });
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_NE(rows[i - 1].code, rows[i].code) << rows[i - 1].name << " and " << rows[i].name;
    }
}

TEST(ResultCodeTable, HostsSeeTheSameNumbers) {
    // A host in C takes the enumerators; they must be the rows' numbers (an enumerator list that
    // drifted from the rows would compile as well).
    EXPECT_EQ(KPE_Ok, 0);
    EXPECT_EQ(KPE_WrongState, -10301);
    EXPECT_EQ(KPE_ZlibData, -17223);
    EXPECT_EQ(KPE_TtfNoEudcFont, -16360);
    EXPECT_EQ(KPE_UnusableElement, -19999);
}

}  // namespace
