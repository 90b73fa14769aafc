// The keypad console shared by qzs-keypad and qzs-sheets: a freshly initialised data image in an
// application object, and standard input read line by line as tools/keypad.cpp describes, so
// that both programs answer the same lines with the same output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/forms/state_form_services.h"

namespace qzs {
struct ProgrammingState;
namespace app {
class CDataSettingApp;
class StateTransferFiles;
}  // namespace app
namespace net {
class TransferFileServices;
struct FirmwareFlags;
}  // namespace net
}  // namespace qzs

namespace qzs::tools {

struct UnitAddress {
    std::string host;
    std::uint16_t port = 0;
    std::uint16_t listening_port = 0;
};

// HOST:PORT:LISTENPORT with a host and two ports from 1 to 65535.
std::optional<UnitAddress> ParseUnit(std::string_view text);
// A port number 1-65535 written in digits only.
std::optional<std::uint16_t> ParsePort(std::string_view text);
// The folder of this program's file, with its trailing "/".
std::filesystem::path ProgramDirectory();

// What a whole-data and a speed-dial download give the main unit, written into dir; empty on
// success, else what failed.
std::string TransferOut(qzs::net::TransferFileServices& files, const std::string& dir,
                        const qzs::net::FirmwareFlags& firmware);
// Every transfer file found in dir applied as the uploads do; empty on success, else what failed.
std::string TransferIn(qzs::net::TransferFileServices& files, const std::string& dir,
                       const qzs::net::FirmwareFlags& firmware);

// The web server's form services over the console's image. The image allows a number twice (as
// the program does until its duplicate setting says otherwise), so a post stores its rows as
// given, and no duplicate is noted; the installer at the console is still told of a number that
// a posted row now shares with another row of its book, in the words of the program's warning.
// With duplicates refused, the image's own list is what is reported.
class ConsoleFormServices : public qzs::StateFormServices {
  public:
    explicit ConsoleFormServices(ProgrammingState& state)
        : StateFormServices(state), state_(state) {}

    std::vector<qzs::FormNote> ApplyFormPost(const FormFields& fields) override;
    qzs::DuplicateReport Duplicates() override;

  private:
    ProgrammingState& state_;
    // The rows whose number the last post gave: (telephone position, row), position 0 for the
    // system book.
    std::vector<std::pair<int, int>> posted_;
};

class KeypadConsole {
  public:
    // program: the name the console's messages on stderr begin with.
    explicit KeypadConsole(std::string program);
    ~KeypadConsole();
    KeypadConsole(const KeypadConsole&) = delete;
    KeypadConsole& operator=(const KeypadConsole&) = delete;

    // False when this system cannot convert CP932 to UTF-8.
    bool Ready() const;
    qzs::app::CDataSettingApp& app();
    ProgrammingState& state();
    qzs::app::StateTransferFiles& transfer_files();

    // The main unit the UPLOAD, DOWNLOAD, SDUPLOAD and SDDOWNLOAD lines talk to.
    void SetUnit(const UnitAddress& unit, bool fast);
    // The data-setting file (or a file of another kind: the key-sheet file is kind 146) at a
    // path; LoadDataFile's or SaveDataFile's answer (0 success).
    // why, when given, receives what made a load refuse the file (naming the line).
    int LoadFile(const std::string& path, int kind = 0, std::string* why = nullptr);
    int SaveFile(const std::string& path, int kind = 0, std::string* why = nullptr);

    // Every line of in, each answer on out. 0 at the end of the input; 2 for a refused line or a
    // transfer line without a unit (the message on stderr, nothing more read). A refused FILL
    // line, and a POST line with values it did not store, only print their messages (one per
    // value): the lines after them run, and refused() says so.
    int Run(std::istream& in, std::ostream& out);
    bool refused() const { return refused_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool refused_ = false;
};

}  // namespace qzs::tools
