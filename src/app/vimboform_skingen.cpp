// The main window's part in skin editing: the generator and wizard windows,
// and the worn skin put on again as it is edited.
#include "app/vimboform.h"

#include "editors/newskinform.h"
#include "editors/skingenform.h"
#include "platform/errors.h"
#include "ui/showwindow.h"
#include "ui/skinapplier.h"

#include <QFileInfo>
#include <QTreeView>

using namespace vimbo;

void TVimboForm::createSkinGenerator()
{
    const QString skins = ProgramFolder() + QStringLiteral("Skins/");
    NewSkinForm = named(new TNewSkinForm(skins, this), "NewSkinForm");
    SkinGenForm = named(new TSkinGenForm(skins, NewSkinForm, this), "SkinGenForm");
    SkinGenForm->FindComponentByTag = [this](int tag) { return FindComponentByTag(tag); };
    SkinGenForm->CurrentSkinColors = [this] { return currentSkinColors(); };
    SkinGenForm->SkinWritten = [this](const QString& file, TSkinGenForm::SkinChange change) {
        skinFileWritten(file, int(change));
    };
    // About twenty applications a second at most, however fast the edits come.
    m_liveSkinTimer.setSingleShot(true);
    m_liveSkinTimer.setInterval(50);
    connect(&m_liveSkinTimer, &QTimer::timeout, this, &TVimboForm::applyLiveSkin);
}

void TVimboForm::ShowSkinGen()
{
    showRaiseActivate(*SkinGenForm);
}

void TVimboForm::skinFileWritten(const QString& file, int change)
{
    // The skin on the window, whatever the setting names (a skin opened from
    // outside is worn without being remembered).
    const QString worn = m_skinApplier->WornSettings();
    if (worn.isEmpty() || QFileInfo(worn) != QFileInfo(file))
        return;
    m_liveChanges |= 1u << change;
    if (!m_liveSkinTimer.isActive())
        m_liveSkinTimer.start();
}

void TVimboForm::applyLiveSkin()
{
    // A skin being put on lets events run; an edit applied inside it would be
    // undone by the older file it goes on with. It waits its turn.
    if (m_skinApplier->Applying()) {
        m_liveSkinTimer.start();
        return;
    }
    const QString worn = m_skinApplier->WornSettings();
    const unsigned changes = std::exchange(m_liveChanges, 0u);
    const auto changed = [changes](TSkinGenForm::SkinChange change) {
        return (changes & (1u << int(change))) != 0;
    };
    if (worn.isEmpty() || changes == 0)
        return;
    // The playlist's entries are never read again for an edit: a list of
    // thousands keeps its selection, scroll place, open folders and numbers.
    if (changed(TSkinGenForm::SkinChange::Whole)) {
        if (!applyLiveOutline(fileNameWithoutExtension(worn)))
            return;
    } else {
        const ProfileFile skin(worn);
        if (changed(TSkinGenForm::SkinChange::Colours))
            m_skinApplier->ApplyColours(skin); // the sliders are redrawn as the colours are set
        if (changed(TSkinGenForm::SkinChange::Elements))
            m_skinApplier->ApplyElements(skin, true);
    }
    copyPlaylistLook();
    Playlist->setVisible(TogglePlaylist->isChecked());
    update();
}

bool TVimboForm::applyLiveOutline(const QString& name)
{
    // A new transparent colour or picture: the skin is put on again with its
    // outline, the playlist left as it is.
    SkinApplier::Outcome outcome = SkinApplier::Outcome::Missing;
    try {
        outcome = m_skinApplier->Apply(name);
    } catch (const EVimboError& e) {
        AppException(e);
        return false;
    }
    if (outcome == SkinApplier::Outcome::Missing)
        applySkinReporting(name); // says which file went, and puts on the built-in skin
    return outcome == SkinApplier::Outcome::Applied;
}
