#include "lyricsform.h"

#include "lyrics/lrc.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/savefile.h"
#include "ui/messages.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using namespace vimbo;

namespace {

const QString kTimers = QStringLiteral("Timers");
const QString kSettings = QStringLiteral("Settings");
const QString kAttachedTo = QStringLiteral("AttachedTo");

QPushButton* button(const QString& caption, void (TLyricsForm::*handler)(), TLyricsForm* form)
{
    auto* b = new QPushButton(caption, form);
    QObject::connect(b, &QPushButton::clicked, form, handler);
    return b;
}

// Two presses at one position (a paused track, two lines within one of a CD's
// whole seconds) would write one key twice and lose the first line, and
// a file added to may hold the key already: a press takes the next position
// that holds no line yet.
QString freeKey(const ProfileFile& file, qint32 position)
{
    while (file.value(kTimers, QString::number(position)) &&
           position < std::numeric_limits<qint32>::max())
        ++position;
    return QString::number(position);
}

} // namespace

TLyricsForm::TLyricsForm(QString lyricFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_folder(std::move(lyricFolder))
{
    setWindowTitle(QStringLiteral("Lyrics Generator"));

    General = new QGroupBox(QStringLiteral("General"), this);
    PosLabel = new QLabel(QStringLiteral("0"), General);
    FileLabel = new QLabel(QStringLiteral("None"), General);
    PlayingLabel = new QLabel(QStringLiteral("None"), General);
    // File names are text, never markup.
    FileLabel->setTextFormat(Qt::PlainText);
    PlayingLabel->setTextFormat(Qt::PlainText);
    auto* general = new QGridLayout(General);
    const std::pair<const char*, QLabel*> rows[] = {
        {"Playing Position:", PosLabel}, {"Filename:", FileLabel}, {"Song Playing:", PlayingLabel}};
    for (int i = 0; i < 3; ++i) {
        general->addWidget(new QLabel(QLatin1String(rows[i].first), General), i, 0);
        general->addWidget(rows[i].second, i, 1);
    }
    general->setColumnStretch(1, 1);
    for (QLabel* l : {PosLabel, FileLabel, PlayingLabel})
        l->setMinimumWidth(260);

    SetOutputBtn =
        button(QStringLiteral("Set &Output File"), &TLyricsForm::SetOutputBtnClick, this);
    ReleaseBtn = button(QStringLiteral("&Release File"), &TLyricsForm::ReleaseFile, this);
    RecordBtn = button(QStringLiteral("&Start Recording"), &TLyricsForm::RecordBtnClick, this);
    StopBtn = button(QStringLiteral("Sto&p Recording"), &TLyricsForm::StopBtnClick, this);
    SetTimedLineBtn =
        button(QStringLiteral("Set &Timed Line"), &TLyricsForm::SetTimedLineBtnClick, this);
    ExportBtn = button(QStringLiteral("&Export LRC..."), &TLyricsForm::ExportLrcClick, this);
    for (QPushButton* b : {ReleaseBtn, RecordBtn, StopBtn, SetTimedLineBtn, ExportBtn})
        b->setEnabled(false);

    LyricsBox = new QPlainTextEdit(this);
    LyricsBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    DoneLinesBox = new QListWidget(this);
    DoneLinesBox->setStyleSheet(QStringLiteral("QListWidget { background: #c0c0c0; }"));
    AddedLabel = new QLabel(QStringLiteral("0"), this);
    LeftLabel = new QLabel(QStringLiteral("0"), this);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b :
         {SetOutputBtn, ReleaseBtn, RecordBtn, StopBtn, SetTimedLineBtn, ExportBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(General, 1);
    top->addLayout(buttons);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("Added:"), this));
    counts->addWidget(AddedLabel);
    counts->addSpacing(24);
    counts->addWidget(new QLabel(QStringLiteral("Left:"), this));
    counts->addWidget(LeftLabel);
    counts->addStretch();
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(LyricsBox);
    boxes->addWidget(DoneLinesBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(boxes, 1);
    layout->addLayout(counts);
    resize(620, 460);
    setFixedSize(size()); // a single-line border: the window is not sized by the user
}

void TLyricsForm::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

QString TLyricsForm::OutputNameProblem(const QString& name)
{
    if (name.contains('/') || name.contains(QChar(0)))
        return QStringLiteral("A lyric file's name cannot hold \"/\": \"%1\" was not used.")
            .arg(name);
    if (name.isEmpty())
        return QStringLiteral("A lyric file needs a name.");
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c == '.'; }))
        return QStringLiteral("A lyric file needs a name of more than dots: \"%1\" was not used.")
            .arg(name);
    return {};
}

void TLyricsForm::SetPlayingName(const QString& name)
{
    m_playingName = name;
    PlayingLabel->setText(name);
}

void TLyricsForm::SetPosition(qint32 position)
{
    m_position = position;
    PosLabel->setText(QString::number(position));
}

void TLyricsForm::SetOutputBtnClick()
{
    QInputDialog ask(this);
    ask.setWindowTitle(QStringLiteral("Set Output File"));
    ask.setLabelText(QStringLiteral("Name to write timed lyrics to:"));
    ask.setTextValue(m_playingName);
    if (ask.exec() != QDialog::Accepted)
        return;
    const QString name = ask.textValue();
    if (const QString problem = OutputNameProblem(name); !problem.isEmpty()) {
        showErrorMessage(this, problem);
        return;
    }
    // The file is made by the first line written; one there already is
    // written into, its other lines kept.
    LyricOutput = QDir(m_folder).filePath(name + QStringLiteral(".sly"));
    FileLabel->setText(name + QStringLiteral(".sly"));
    SetOutputBtn->setEnabled(false);
    ReleaseBtn->setEnabled(true);
    RecordBtn->setEnabled(true);
    ExportBtn->setEnabled(true);
}

void TLyricsForm::ReleaseFile()
{
    // Lines placed with no file to take them would be lost.
    if (StopBtn->isEnabled())
        StopBtnClick();
    LyricOutput.reset();
    FileLabel->setText(QStringLiteral("None"));
    RecordBtn->setEnabled(false);
    ReleaseBtn->setEnabled(false);
    ExportBtn->setEnabled(false);
    SetOutputBtn->setEnabled(true);
}

QStringList TLyricsForm::lyricLines() const
{
    const QString text = LyricsBox->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList lines = text.split('\n');
    if (lines.back().isEmpty())
        lines.removeLast(); // the break after the last line starts no line
    return lines;
}

void TLyricsForm::setRecording(bool recording)
{
    m_recording = recording;
    SetTimedLineBtn->setEnabled(recording);
    StopBtn->setEnabled(recording);
    RecordBtn->setEnabled(!recording && LyricOutput.has_value());
    LyricsBox->setReadOnly(recording);
    QPalette palette = LyricsBox->palette();
    palette.setColor(QPalette::Base, recording ? palette.color(QPalette::Button)
                                               : QPalette().color(QPalette::Base));
    LyricsBox->setPalette(palette);
}

bool TLyricsForm::agreeOnEarlierLines()
{
    m_replaceOutput = false;
    const ProfileFile output(*LyricOutput);
    const qsizetype earlier = output.entries(kTimers).size();
    if (earlier == 0)
        return true;
    QString text = QStringLiteral("\"%1\" already holds %2 timed line(s)")
                       .arg(QFileInfo(*LyricOutput).fileName())
                       .arg(earlier);
    // A name used before (a CD's "Track02") may belong to another track.
    if (const QString attached =
            output.readString(QStringLiteral("Settings"), QStringLiteral("AttachedTo"));
        !attached.isEmpty())
        text += QStringLiteral(", attached to \"%1\"").arg(QDir::toNativeSeparators(attached));
    text += QStringLiteral(
        ".\n\nAdd the new lines to it, replace it with the new recording, or cancel?");
    QMessageBox box(QMessageBox::Question, QStringLiteral("Start Recording"), text,
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* add = box.addButton(QStringLiteral("&Add"), QMessageBox::AcceptRole);
    QAbstractButton* replace =
        box.addButton(QStringLiteral("&Replace"), QMessageBox::DestructiveRole);
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    box.setDefaultButton(qobject_cast<QPushButton*>(add));
    box.exec();
    // Replaced by the first line written: a recording given up before it
    // leaves the file as it was.
    m_replaceOutput = box.clickedButton() == replace;
    return box.clickedButton() == add || m_replaceOutput;
}

void TLyricsForm::RecordBtnClick()
{
    if (lyricLines().isEmpty()) {
        showErrorMessage(this, QStringLiteral("No lines inserted in the lyrics textbox!"));
        return;
    }
    if (!agreeOnEarlierLines())
        return;
    setRecording(true);
    // The recording belongs to the track this starts, or to the one that was
    // playing when it only resumes.
    m_startingRecording = true;
    if (PlaySelected)
        PlaySelected();
    m_startingRecording = false;
    m_recordedTrack = m_playing;
    m_recordedOutput = *LyricOutput;
}

void TLyricsForm::StopBtnClick()
{
    setRecording(false);
    if (Stop)
        Stop();
}

void TLyricsForm::TrackStarted(const QString& path)
{
    if (path.isEmpty())
        return; // nothing started
    m_playing = path;
    if (!m_recording || m_startingRecording || path == m_recordedTrack)
        return;
    if (m_recordedTrack.isEmpty()) {
        m_recordedTrack = path; // recording began with nothing playing
        return;
    }
    // The positions of another file would land in this track's lyric file.
    // The file the user started plays on; only the recording stops, at once,
    // so that no press can still write. The message waits until the start
    // is done.
    setRecording(false);
    const QString text =
        QStringLiteral("The recording was stopped: \"%1\" started playing. The lines placed "
                       "for \"%2\" are kept in \"%3\".")
            .arg(QFileInfo(path).fileName(), QFileInfo(m_recordedTrack).fileName(),
                 FileLabel->text());
    QTimer::singleShot(0, this, [this, text] { showInformationMessage(this, text); });
}

void TLyricsForm::SetTimedLineBtnClick()
{
    if (!m_recording)
        return; // a press that was queued behind the end of the recording
    QStringList lines = lyricLines();
    if (lines.isEmpty() || !LyricOutput) {
        StopBtnClick();
        return;
    }
    const QString line = lines.takeFirst();
    ProfileFile output(*LyricOutput);
    if (m_replaceOutput) {
        // The lines go; an attachment to the very track recorded stays, as
        // the new lines belong to it too.
        const QString attached = output.readString(kSettings, kAttachedTo);
        output.clear();
        if (!attached.isEmpty() && attached == m_recordedTrack)
            output.writeString(kSettings, kAttachedTo, attached);
    }
    if (!output.writeString(kTimers, freeKey(output, m_position), line)) {
        StopBtnClick();
        showErrorMessage(
            this, QStringLiteral("The line could not be written to \"%1\": %2. The recording was "
                                 "stopped.")
                      .arg(QDir::toNativeSeparators(*LyricOutput), output.errorString()));
        return;
    }
    m_replaceOutput = false;
    DoneLinesBox->insertItem(0, line);
    LyricsBox->setPlainText(lines.join('\n'));
    AddedLabel->setText(QString::number(AddedLabel->text().toInt() + 1));
    if (lines.isEmpty())
        StopBtnClick();
    LeftLabel->setText(QString::number(lines.size()));
}

void TLyricsForm::ExportLrcClick()
{
    if (!LyricOutput)
        return;
    QFileDialog dialog(this, QStringLiteral("Export LRC"), QDir::homePath());
    dialog.setNameFilters({QStringLiteral("LRC Lyrics (*.lrc)"), QStringLiteral("All Files (*)")});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("lrc"));
    dialog.selectFile(fileNameWithoutExtension(*LyricOutput) + QStringLiteral(".lrc"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().constFirst();

    // The file as it is on disk now, its lines in time order; keys that are
    // no position (not plain digits) have no time to give. They count
    // seconds or tenths as the track they were recorded on reports: the one
    // the file is attached to, else the one its last recording here was
    // made on, else the one playing.
    const ProfileFile output(*LyricOutput);
    QString track = output.readString(kSettings, kAttachedTo);
    if (track.isEmpty() && m_recordedOutput == *LyricOutput)
        track = m_recordedTrack;
    if (track.isEmpty())
        track = m_playing;
    const qint64 keyMs = lyricKeyMs(track);
    QList<std::pair<qint32, QString>> lines;
    for (const auto& [key, value] : output.entries(kTimers)) {
        bool ok = false;
        const qint32 position = key.toInt(&ok);
        if (ok && position >= 0 && !key.startsWith('+'))
            lines.push_back({position, value});
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const QByteArray content = writeLrc(lines, keyMs);
    if (const auto error = saveWhole(target, content))
        showErrorMessage(this, QStringLiteral("The LRC file \"%1\" could not be written: %2")
                                   .arg(QDir::toNativeSeparators(target), *error));
}
