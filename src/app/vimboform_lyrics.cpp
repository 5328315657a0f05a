// The main window's part in timed lyrics: the look-up when a track starts,
// the line for each position report, the attach question and the generator.
#include "app/vimboform.h"

#include "ui/messages.h"
#include "ui/showwindow.h"

#include "editors/attachform.h"
#include "editors/lyricsform.h"
#include "lyrics/lrc.h"
#include "platform/profile.h"
#include "ui/trackinfo.h"

#include <QDir>
#include <QFileInfo>

using namespace vimbo;

void TVimboForm::createLyricsGenerator()
{
    LyricsForm =
        named(new TLyricsForm(ProgramFolder() + QStringLiteral("Lyrics"), this), "LyricsForm");
    LyricsForm->PlaySelected = [this] { Playback.PlaySelected(); };
    LyricsForm->Stop = [this] { Playback.Stop(); };
    Playback.TrackStarted = [this](const QString& path) {
        Lyrics.TrackStarted(path);
        m_lyricKeyMs = lyricKeyMs(path);
        m_lyricPosition.reset();
        LyricsForm->TrackStarted(path);
        describePlayingTrack(path);
        showOwnTitle(path);
    };
}

void TVimboForm::ShowLyricsGen()
{
    showRaiseActivate(*LyricsForm);
}

void TVimboForm::SetPlayingLabel(const QString& text)
{
    LyricsForm->SetPlayingName(text);
}

void TVimboForm::ShowLyricLine(qint32 position)
{
    LyricsForm->SetPosition(position);
    if (!Lyrics.LyricsActive() || m_lyricPosition == position)
        return;
    // Once per position: a line hidden (by the pointer, say) while the CD
    // poll still reports its second stays hidden.
    m_lyricPosition = position;
    const QString line = Lyrics.LineAt(position);
    if (line.isEmpty())
        return;
    m_busTrack.SetLyricLine(line);
    const QPoint at = TTrackInfo::LyricPlace();
    ShowTrackInfo(line, at.x(), at.y());
}

QString TVimboForm::ReadLyricAttachment(const QString& path)
{
    // A file too large to be a lyric file is never used: nothing to ask.
    if (QFileInfo(path).size() > LyricLibrary::kLargestLyricFile)
        return {};
    const QString attached = LyricLibrary::AttachedTo(path);
    if (!attached.isEmpty())
        return attached;
    m_askedLyrics.insert(QFileInfo(path).canonicalFilePath());
    // Written empty too, so that the user is asked again at the next start.
    const QString choice = askAttachment(QFileInfo(path).fileName());
    ProfileFile file(path);
    if (!file.writeString(QStringLiteral("Settings"), QStringLiteral("AttachedTo"), choice) &&
        !choice.isEmpty()) {
        showErrorMessage(
            this, QStringLiteral("The lyric file \"%1\" could not be attached to \"%2\": %3.")
                      .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(choice),
                           file.errorString()));
        return {};
    }
    return choice;
}

QString TVimboForm::askAttachment(const QString& subject)
{
    TAttachForm dialog(m_playlist, subject, this);
    dialog.exec();
    return TAttachForm::AttachChoice;
}

void TVimboForm::importLrc(const QString& path)
{
    // Attached to the track of the same name beside it; the attach dialog
    // asks for one without such a track, before the file is written, so that
    // its keys are in that track's unit.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    bool asked = false;
    const LyricLibrary::LrcImport made =
        LyricLibrary::ImportLrc(absolute, ProgramFolder() + QStringLiteral("Lyrics"), [&] {
            asked = true;
            return askAttachment(QFileInfo(absolute).fileName());
        });
    if (!made.problem.isEmpty()) {
        showErrorMessage(this, made.problem);
        return;
    }
    if (asked)
        m_askedLyrics.insert(QFileInfo(made.sly).canonicalFilePath());
    if (made.renamed)
        showInformationMessage(
            this, QStringLiteral("\"%1\" was imported as \"%2\": a different lyric file has "
                                 "its name already.")
                      .arg(QFileInfo(absolute).fileName(), QFileInfo(made.sly).fileName()));
}
