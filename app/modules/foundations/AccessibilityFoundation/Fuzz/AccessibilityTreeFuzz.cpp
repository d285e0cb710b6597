// Builds an element tree, as another application might present it, from the
// input's bytes (values of any kind and size, failing statuses, children that
// point back up, parents in a loop) and runs the readers over it: every one
// must end, and none may crash.
#include "AccessibilityFoundation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tolvane;

// Reads the fuzz input front to back; once it is used up every read yields zero, so the builders
// below never fail on short input.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    // Eight bytes, most significant first, with missing bytes read as zero; a lone remaining byte
    // 01 gives 1 << 56.
    std::int64_t integer() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
        // Values above the signed maximum wrap to negatives, so both signs occur.
        return static_cast<std::int64_t>(value);
    }
    std::string text() {
        // A length byte of 0 to 254 asks for that many characters; the text stops early when the
        // input runs out.
        std::size_t length = byte();
        if (length == 255) length = 70'000;  // far beyond any cut
        std::string result;
        while (result.size() < length && !empty()) result += static_cast<char>(byte());
        return result;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Attribute names the builder sets or makes fail, so readers meet them with values of any type.
constexpr std::string_view attributes[] = {"AXRole",  "AXTitle",    "AXIdentifier", "AXDescription",
                                           "AXValue", "AXEnabled",  "AXFocused",    "AXRoleDescription",
                                           "AXSize",  "AXPosition", "AXParent",     "AXSelectedTextRange"};

// Picks an element first, using a byte on every path, then the kind byte modulo 8 selects text,
// integer, fraction, boolean, point, size, range, or (7) that element, so an attribute can point
// at any element, itself included.
AXAttributeValue valueFrom(Input& input, const std::vector<AXUIElement>& elements) {
    const AXUIElement& some = elements[input.byte() % elements.size()];
    switch (input.byte() % 8) {
        case 0: return input.text();
        case 1: return input.integer();
        // Dividing by 3 yields values that are not whole numbers.
        case 2: return static_cast<double>(input.integer()) / 3;
        case 3: return (input.byte() & 1) != 0;
        case 4: return Point{static_cast<double>(input.integer()), static_cast<double>(input.integer())};
        case 5: return Size{static_cast<double>(input.integer()), static_cast<double>(input.integer())};
        case 6: return AXRange{input.integer(), input.integer()};
        default: return some;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    auto system = InMemoryAccessibility::create();
    system->setScreenFrames({Rect{{0, 0}, {1440, 900}}});
    // The root element; the list only grows, so the modulo indexing below never divides by zero.
    std::vector<AXUIElement> elements{system->addElement(1)};
    // Stops at 24 elements or at the end of the input; in each step the first byte picks the
    // target and the second the operation.
    while (!input.empty() && elements.size() < 24) {
        const AXUIElement& target = elements[input.byte() % elements.size()];
        switch (input.byte() % 5) {
            case 0: elements.push_back(system->addChild(target)); break;
            case 1: {
                auto attribute = attributes[input.byte() % std::size(attributes)];
                system->setAttribute(target, std::string(attribute), valueFrom(input, elements));
                break;
            }
            case 2:
                system->setStatus(target, std::string(attributes[input.byte() % std::size(attributes)]),
                                  static_cast<AXStatus>(-25200 - input.byte() % 16));
                break;
            case 3: {
                std::vector<AXUIElement> kids;
                // Zero to three children drawn from any element, the target or its ancestors
                // included, so child lists can form cycles.
                for (int i = input.byte() % 4; i > 0; --i) kids.push_back(elements[input.byte() % elements.size()]);
                system->setAttribute(target, "AXChildren", kids);
                break;
            }
            // Destroyed elements stay in the list, so later steps and the readers also run on
            // them.
            default: system->destroy(target); break;
        }
    }
    // Every element, destroyed or not, goes through each reader; the results are discarded, since
    // only ending without a crash is checked.
    for (const auto& element : elements) {
        (void)debugDescription(element);
        (void)appKitFrame(element);
        (void)selectedTextRange(element);
        (void)intValue(element);
        (void)firstParent(element, [](const AXUIElement& e) { return role(e) == "AXWindow"; });
        (void)firstChild(element, [](const AXUIElement&, int depth) {
            // Descends at most eight levels, which also bounds cycles in child lists.
            return depth < 8 ? TreeSearchNextStep::continueSearching : TreeSearchNextStep::skipDescendants;
        });
    }
    // Zero tells the fuzzing engine the input was processed.
    return 0;
}
