#include "nowplayingsnapshot.h"

namespace vimbo {

NowPlayingSnapshots::NowPlayingSnapshots(RegistryKey settings, RegistryKey playlist,
                                         const SkinColours& colours)
    : m_settings(std::move(settings)), m_playlist(std::move(playlist)), m_colours(colours)
{
    m_clock.start();
}

void NowPlayingSnapshots::SetPlaylistLook(const QFont& font, int width)
{
    QMutexLocker lock(&m_lookLock);
    if (font == m_font && width == m_width)
        return;
    m_font = font;
    m_width = width;
    ++m_lookVersion;
}

void NowPlayingSnapshots::BeginSkinChange(const QString& shownName)
{
    QMutexLocker lock(&m_lookLock);
    // A change inside a change keeps the colours of the skin shown.
    if (!m_skinChanging)
        m_heldColours = m_colours.Get();
    m_skinChanging = true;
    m_shownSkin = shownName;
}

void NowPlayingSnapshots::EndSkinChange()
{
    QMutexLocker lock(&m_lookLock);
    m_skinChanging = false;
}

void NowPlayingSnapshots::SetOwnTitle(const QString& path, const QString& title)
{
    // A Take after this draws the line anew when the title differs from the
    // one it drew last.
    QMutexLocker lock(&m_lookLock);
    m_ownTitlePath = title.isEmpty() ? QString() : path;
    m_ownTitle = title;
}

NowPlaying NowPlayingSnapshots::Take(qint32 index) const
{
    // Taken before reading: a write after this point is seen by the next Take.
    const quint64 commits = m_settings.database()->commitCount();
    QMutexLocker lock(&m_copyLock);
    Copy next = m_copy;
    const qint64 now = m_clock.elapsed();
    if (!next.valid || index != next.index || commits != next.commits ||
        now - next.readAtMs >= kRereadMs) {
        next.path = m_playlist.readCommittedString(QString::number(index));
        next.skin = m_settings.readCommittedString(QStringLiteral("Skin"));
        next.index = index;
        next.commits = commits;
        next.readAtMs = now;
    }
    bool lookChanged = false;
    SkinColors colours;
    QString skin;
    {
        QMutexLocker look(&m_lookLock);
        colours = m_skinChanging ? m_heldColours : m_colours.Get();
        // The name goes with these colours: during a change the old one;
        // else the stored one, read again when a write came after it was
        // read (the end of a change may have come between).
        if (m_settings.database()->commitCount() != commits)
            next.skin = m_settings.readCommittedString(QStringLiteral("Skin"));
        skin = m_skinChanging ? m_shownSkin : next.skin;
        if (m_lookVersion != next.lookVersion) {
            next.font = m_font;
            next.width = m_width;
            next.lookVersion = m_lookVersion;
            lookChanged = true;
        }
        next.title = next.path == m_ownTitlePath ? m_ownTitle : QString();
    }
    if (!next.valid || lookChanged || next.path != m_copy.path || next.title != m_copy.title)
        next.trackLine = trackLineFor(next.path, next.font, next.width, next.title);
    next.valid = true;
    m_copy = std::move(next);

    NowPlaying state;
    state.trackLine = m_copy.trackLine;
    state.skinName = skin.isEmpty() ? QStringLiteral("Default") : skin;
    state.unactive = colours.Unactive;
    state.border = colours.Border;
    state.text = colours.Text;
    state.clicked = colours.Clicked;
    state.over = colours.Over;
    return state;
}

} // namespace vimbo
