// The player's state for the now-playing picture, taken by the server's
// threads without waiting on the GUI thread or on a transaction it holds
// open (a rebuild's): the entry and skin name as last committed to the
// store, the playlist view's look, and the skin's colours read whole from
// their owner (held back during a skin change, so a picture never names one
// skin in another's colours).
#pragma once

#include "imageserver/nowplayingimage.h"
#include "settings/registry.h"
#include "skins/skincolours.h"

#include <QElapsedTimer>
#include <QFont>
#include <QMutex>

namespace vimbo {

class NowPlayingSnapshots
{
public:
    // Another process's writes to the store are not counted by ours; what
    // was read is read again after this long at the latest.
    static constexpr int kRereadMs = 250;

    // `colours` outlives this.
    NowPlayingSnapshots(RegistryKey settings, RegistryKey playlist, const SkinColours& colours);

    // GUI thread: the playlist view's font and width, which cut the names.
    void SetPlaylistLook(const QFont& font, int width);
    // GUI thread: a skin is being put on and its name stored; until it
    // ends, pictures show the skin named `shownName` in the colours it had
    // when the change began, so that none names one skin in another's colours.
    void BeginSkinChange(const QString& shownName);
    void EndSkinChange();
    // GUI thread: the track started has a title of its own (a disc's
    // CD-Text; "" for none), shown for `path` in place of its file name.
    void SetOwnTitle(const QString& path, const QString& title);
    // Any thread: the track line of entry `index`, the skin name and the
    // colours. The store is read only when something was written since the
    // last read; the names are cut only when the entry or the look changed.
    // Throws ERegistryException as the store does.
    NowPlaying Take(qint32 index) const;

private:
    RegistryKey m_settings;
    RegistryKey m_playlist;

    const SkinColours& m_colours;
    mutable QMutex m_lookLock; // the view's look and the skin change, written by the GUI thread
    QFont m_font;
    int m_width = 0;
    SkinColors m_heldColours; // those of the skin being replaced, during a change
    bool m_skinChanging = false;
    QString m_shownSkin; // the name shown while a skin is being changed
    quint64 m_lookVersion = 1;
    QString m_ownTitlePath, m_ownTitle; // see SetOwnTitle

    // What the last Take found, and what it was found for.
    struct Copy
    {
        bool valid = false;
        qint32 index = 0;
        quint64 commits = 0;
        qint64 readAtMs = 0;
        quint64 lookVersion = 0;
        QString path, skin, trackLine, title;
        QFont font;
        int width = 0;
    };
    mutable QMutex m_copyLock;
    mutable Copy m_copy;
    QElapsedTimer m_clock;
};

} // namespace vimbo
