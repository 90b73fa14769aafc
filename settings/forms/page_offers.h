// What the settings pages may offer: every radio and select choice of a command's rows must be a
// value its command stores for at least one of the keys the rows hold. A choice refused for every
// key would be picked by the installer and dropped; the page generator stops on one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/forms/settings_pages.h"

namespace qzs {

struct CommandDescriptor;
class DataImage;
struct ProgrammingState;

// Which values a command's entry takes, asked of the interpreter as a post runs it (the form
// rules first), on the factory image or on one that commands typed first have made.
class OfferProber {
  public:
    OfferProber();
    ~OfferProber();
    OfferProber(const OfferProber&) = delete;
    OfferProber& operator=(const OfferProber&) = delete;

    // The image the next questions are asked on: the factory image and the keys typed on it.
    // False (with the refused keys in refused) when one of them is refused.
    bool Start(const std::vector<std::string>& typed, std::string* refused = nullptr);

    // Whether the command of the form name takes the value (as the form formats it). A refused
    // command leaves the image as it was; a taken one is undone before the next question.
    bool Takes(std::string_view name, std::string_view value);

  private:
    std::unique_ptr<ProgrammingState> state_;
    std::unique_ptr<DataImage> factory_;
    std::unique_ptr<DataImage> start_;
};

// The form names of a command item's rows, one per key combination, the last key fastest
// ("h180_101_101_00"; a key left out as "s" after the key before it: "h112_01s").
std::vector<std::string> CommandItemNames(const CommandDescriptor& d, const PageItem& item);

// A choice as the form posts it: as wide as the data field when its width is fixed.
std::string OfferedValue(const CommandDescriptor& d, int value);

// The item's choices, as the form posts them, that its command refuses for every row of the item,
// asked on the image the item's typed commands make (the prober is started here). Throws
// std::runtime_error when one of those commands is refused.
std::vector<std::string> OffersRefusedForEveryKey(const CommandDescriptor& d, const PageItem& item,
                                                  OfferProber& prober);

}  // namespace qzs
