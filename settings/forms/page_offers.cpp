/*
 * Asks the command interpreter which choices a settings page may offer for a command item, by
 * running the same command strings a form post would. OfferProber owns one ProgrammingState and
 * two saved images of it: the factory image captured at construction, and a start image that Start
 * rebuilds by typing the item's prerequisite keys on the factory image. Takes runs one candidate
 * command against the live image and puts the start image back when it is stored, so each question
 * sees the same starting point. OffersRefusedForEveryKey starts the prober, lists every row name
 * of the item and keeps the choices that no row stores.
 */
#include "settings/forms/page_offers.h"

#include <algorithm>
#include <stdexcept>

#include "programming/command_table.h"
#include "programming/state.h"
#include "settings/command_strings.h"
#include "settings/data_image_startup.h"
#include "settings/forms/form_field.h"

namespace qzs {

OfferProber::OfferProber() : state_(std::make_unique<ProgrammingState>()) {
    // The image is initialised before both copies are taken, so the factory and start images begin
    // identical; Takes works on the factory image even if Start is never called.
    InitDataImage(*state_);
    factory_ = std::make_unique<DataImage>(state_->image);
    start_ = std::make_unique<DataImage>(state_->image);
}

OfferProber::~OfferProber() = default;

bool OfferProber::Start(const std::vector<std::string>& typed, std::string* refused) {
    // Each Start begins from the factory image, so keys typed by an earlier item do not carry
    // over.
    state_->image = *factory_;
    for (const std::string& keys : typed) {
        std::string text = keys;
        // A negative result counts as refused: typing stops there, the image keeps what was typed
        // so far, and start_ keeps its previous value.
        if (RunCommandAndParse(*state_, 1, text, nullptr) < 0) {
            if (refused != nullptr) *refused = keys;
            return false;
        }
    }
    *start_ = state_->image;
    // Only a fully typed sequence becomes the image that Takes restores.
    return true;
}

bool OfferProber::Takes(std::string_view name, std::string_view value) {
    // The command string as the post builds it.
    std::optional<std::string> text = CommandPrefix(name);
    // A name for which CommandPrefix gives no command is reported as not taken.
    if (!text) return false;
    AppendFieldValue(CommandLayoutOf(*state_, name), *text, value);
    *text += '#';
    const bool taken = RunCommandAndParse(*state_, 1, *text, nullptr) >= 0;
    // Restoring here keeps a stored choice from changing the image that later questions about
    // other rows or values are asked on.
    if (taken) state_->image = *start_;
    return taken;
}

// Enumerates the key ranges like an odometer: with ranges 101-102 and 0-1 and widths 3 and 2, it
// yields h180_101_00, h180_101_01, h180_102_00, h180_102_01; with no keys it yields just "h" plus
// the text.
std::vector<std::string> CommandItemNames(const CommandDescriptor& d, const PageItem& item) {
    std::vector<std::string> names;
    std::vector<int> key(item.keys.size());
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = item.keys[i].first;
    while (true) {
        std::string name = "h" + item.text;
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (item.keys[i] == kSameKey) {
                name += "s";
                continue;
            }
            // Key i is data field i+1, padded to that field's maximum digit count.
            name += "_" + ZeroPadded(key[i], d.FieldMaxDigits(static_cast<unsigned>(i + 1)));
        }
        names.push_back(std::move(name));
        // The next key combination, the last key fastest.
        std::size_t i = key.size();
        // Trailing keys already at their range end wrap back to their first value, carrying one
        // into the key before them.
        while (i > 0 && key[i - 1] == item.keys[i - 1].second) {
            key[i - 1] = item.keys[i - 1].first;
            --i;
        }
        // Every key wrapped, so every combination has been named.
        if (i == 0) break;
        ++key[i - 1];
    }
    return names;
}

std::string OfferedValue(const CommandDescriptor& d, int value) {
    // The value field follows the key fields: with two keys it is field 3, and if its minimum and
    // maximum widths are both 2, value 5 is posted as "05", otherwise as "5".
    const auto field = static_cast<unsigned>(d.KeyFieldCount() + 1);
    return d.FieldMinDigits(field) == d.FieldMaxDigits(field)
               ? ZeroPadded(value, d.FieldMaxDigits(field))
               : std::to_string(value);
}

std::vector<std::string> OffersRefusedForEveryKey(const CommandDescriptor& d, const PageItem& item,
                                                  OfferProber& prober) {
    std::string refused;
    if (!prober.Start(item.before, &refused)) {
        throw std::runtime_error(refused + ", typed before the offers, is refused");
    }
    const std::vector<std::string> names = CommandItemNames(d, item);
    std::vector<std::string> out;
    for (const int v : item.choices) {
        const std::string value = OfferedValue(d, v);
        // none_of stops at the first row that stores the value, so a choice is reported only after
        // every row has refused it.
        if (std::ranges::none_of(names,
                                 [&](const std::string& n) { return prober.Takes(n, value); })) {
            out.push_back(value);
        }
    }
    return out;
}

}  // namespace qzs
