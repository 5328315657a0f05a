// The main window's audio CD tracks: what it shows of the CD device (its
// clock, its errors) and adding a disc's tracks to the playlist.
#include "app/vimboform.h"
#include "platform/errors.h"
#include "platform/filekinds.h"
#include "playlist/displaynames.h"
#include "ui/messages.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

using namespace vimbo;

namespace {

QString minutesAndSeconds(quint32 msf)
{
    return QString::asprintf("%2.2d:%2.2d", int(msf & 0xff), int(msf >> 8 & 0xff));
}

} // namespace

void TVimboForm::wireCdPlayer()
{
    Playback.SetCdTransport(Cd);
    // The labels and the ticker name a track by its CD-Text title.
    Playback.OwnTitle = [this](const QString& path) { return ownTitle(path); };
    // The disc plays through the decoder library's output, as files do.
    Cd.UseOutput(Player);
    Cd.OnClock = [this](quint32 position, quint32 length) {
        DurationLabel->setText(minutesAndSeconds(length));
        TimeLabel->setText(minutesAndSeconds(position));
        BitrateLabel->setText(QStringLiteral("-"));
    };
    // A file that cannot be played is told about, and playback steps past
    // it; a device that failed is an error the player did not expect.
    Playback.Failed = [this](const TransportError& error) {
        if (error.kind == TransportError::Refused)
            showErrorMessage(this, error.text);
        else
            AppException(EMCIDeviceError(error.text));
    };
}

QString TVimboForm::ownTitle(const QString& path)
{
    return kindOf(path) == FileKind::CdTrack ? Cd.TrackTitle(path) : QString();
}

void TVimboForm::showOwnTitle(const QString& path)
{
    m_nowPlaying.SetOwnTitle(path, ownTitle(path));
}

void TVimboForm::AddAudioCd()
{
    // Looking for a disc may wait for drives to spin up: it is done off the
    // window's thread, and the tracks are added when it is done.
    Cd.FindDisc([this](const CdDisc& found) {
        if (!found.tracks.empty()) {
            addCdTracks(found);
            return;
        }
        QFileDialog dialog(this, QStringLiteral("Add Disc Image"),
                           ReadSetting(QStringLiteral("LastDir")));
        dialog.setNameFilters(
            {QStringLiteral("Disc Images (*.cue *.toc *.nrg)"), QStringLiteral("All Files (*)")});
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString image = dialog.selectedFiles().constFirst();
        CdDisc chosen;
        QString error;
        if (!readCdDisc(QFileInfo(image).absoluteFilePath(), chosen, error)) {
            showErrorMessage(this, error);
            return;
        }
        m_settingsKey.writeString(QStringLiteral("LastDir"), extractFilePath(image));
        addCdTracks(chosen);
    });
}

void TVimboForm::addCdTracks(const CdDisc& disc)
{
    Cd.RememberTitles(disc);
    const bool wasEmpty = m_playlist.LastPlItem() == 0;
    qint32 first = 0;
    for (const CdDiscTrack& t : disc.tracks) {
        const qint32 added = PlaylistView.AddPlaylistEntry(cdTrackFileName(disc.source, t.number));
        if (!first)
            first = added;
    }
    playFirstAdded(first, wasEmpty);
}
