/*
 * Looks a board's help picture up in a fixed table, so the pointer it returns stays valid
 * throughout the program's run.
 */
#include "assets/helppictures.h"

#include <QLatin1StringView>

namespace morvane::assets {

const HelpPicture* helpPictureFor(QStringView board) {
    for (const HelpPicture& picture : kHelpPictures) {
        const QLatin1StringView name(picture.board.data(), qsizetype(picture.board.size()));
        if (board.compare(name, Qt::CaseSensitive) == 0) return &picture;
    }
    return nullptr;
}

}  // namespace morvane::assets
