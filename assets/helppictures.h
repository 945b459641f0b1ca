#pragma once

#include <QStringView>

#include <array>
#include <string_view>

namespace morvane::assets {

// One help picture: which board it belongs to and where it lives.
struct HelpPicture {
    std::string_view board;     // board name as the board selector spells it
    std::string_view fileName;  // file in assets/, as the drawing tool writes it
    std::string_view resource;  // Qt resource path, loadable once morvane_assets is linked
    int width;                  // natural size in pixels; the window shows it unscaled
    int height;
};

inline constexpr std::array<HelpPicture, 4> kHelpPictures{{
    {"Pico", "pico.jpg", ":/help/pico.jpg", 675, 261},
    {"Nano", "nano.jpg", ":/help/nano.jpg", 699, 283},
    {"Tiny", "tiny.jpg", ":/help/tiny.jpg", 695, 278},
    {"CH32", "ch32.jpg", ":/help/ch32.jpg", 699, 283},
}};

// The picture for a board name, compared exactly and case-sensitively;
// nullptr for any other text, which means "show no picture".
const HelpPicture* helpPictureFor(QStringView board);

}  // namespace morvane::assets
