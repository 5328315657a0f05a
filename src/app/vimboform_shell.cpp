// The main window's menu, notification-area icons and window behaviours.
#include "vimboform.h"

#include "platform/regularfile.h"
#include "shell/associations.h"
#include "ui/aboutform.h"
#include "ui/trayicon.h"

#include <QCoreApplication>

#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QScopeGuard>
#include <QTreeView>

void TVimboForm::createMainMenu()
{
    MainMenu = named(new QMenu(this), "MainMenu");
    Add1 = named(MainMenu->addMenu(QStringLiteral("Add")), "Add1");
    Directory2 = named(Add1->addAction(QStringLiteral("Directory...")), "Directory2");
    Files1 = named(Add1->addAction(QStringLiteral("File(s)...")), "Files1");
    AudioCd2 = named(Add1->addAction(QStringLiteral("Audio &CD...")), "AudioCd2");
    MainMenu->addSeparator();
    SkinsMenu = named(MainMenu->addMenu(QStringLiteral("&Skins")), "SkinsMenu");
    SkinGenerator1 =
        named(MainMenu->addAction(QStringLiteral("Skin &Generator")), "SkinGenerator1");
    LyricsGenerator1 =
        named(MainMenu->addAction(QStringLiteral("Lyrics Generator")), "LyricsGenerator1");
    MainMenu->addSeparator();
    TogglePlaylist =
        named(MainMenu->addAction(QStringLiteral("&Playlist Visible")), "TogglePlaylist");
    TogglePlaylist->setCheckable(true);
    TogglePlaylist->setChecked(true);
    OnTop = named(MainMenu->addAction(QStringLiteral("Always On &Top")), "OnTop");
    OnTop->setCheckable(true);
    MainMenu->addSeparator();
    AssociateExtensions1 =
        named(MainMenu->addAction(QStringLiteral("&Associate Extensions")), "AssociateExtensions1");
    MainMenu->addSeparator();
    About1 = named(MainMenu->addAction(QStringLiteral("A&bout")), "About1");
    Exit1 = named(MainMenu->addAction(QStringLiteral("&Exit")), "Exit1");

    // The check mark of "Always On Top" is ours to set (SetOnTop decides from
    // it), so the menu's own toggling is undone before the handler runs.
    connect(OnTop, &QAction::triggered, this, [this] {
        OnTop->setChecked(!OnTop->isChecked());
        SetOnTop();
    });
    // Showing and hiding the playlist is this item's job here.
    connect(TogglePlaylist, &QAction::toggled, Playlist, &QWidget::setVisible);
    connect(AssociateExtensions1, &QAction::triggered, this, &TVimboForm::AssociateFiles);
    connect(About1, &QAction::triggered, this, &TVimboForm::ShowAbout);
    connect(LyricsGenerator1, &QAction::triggered, this, &TVimboForm::ShowLyricsGen);
    connect(SkinGenerator1, &QAction::triggered, this, &TVimboForm::ShowSkinGen);
    connect(Exit1, &QAction::triggered, this, &TVimboForm::Exit);
    connect(MainMenu, &QMenu::aboutToShow, this, &TVimboForm::MainMenuPopup);
    MainMenuPopup();
}

void TVimboForm::createTrayIcons()
{
    const auto make = [this](const char* icon, const char* name) {
        auto* tray = named(new TTrayIcon(this), name);
        tray->SetIcon(QIcon(QString::fromLatin1(icon)));
        return tray;
    };
    TrayIcon = make(":/vimbo/icons/vimbo.png", "TrayIcon");
    TrayIcon->PopupMenu = MainMenu;
    TrayIcon->OnDblClick = [this](TTrayIcon*) { TrayIconDblClick(); };
    PrevTray = make(":/vimbo/icons/prev.png", "PrevTray");
    PrevTray->OnClick = [this](TTrayIcon* sender) { TrayControlClick(sender); };
    NextTray = make(":/vimbo/icons/next.png", "NextTray");
    NextTray->OnClick = [this](TTrayIcon* sender) { TrayControlClick(sender); };
    // A window hidden in the tray comes back (minimised) when the tray goes
    // away: otherwise nothing could reach it any more.
    TrayIcon->OnDockChanged = [this](TTrayIcon*, bool docked) {
        if (!docked && m_hiddenInTray && !isVisible())
            showMinimized();
        if (!docked)
            m_hiddenInTray = false;
    };
    TrayIcon->SetVisible(true);
    PrevTray->SetVisible(true);
    NextTray->SetVisible(true);
}

void TVimboForm::MainMenuPopup()
{
    SkinsMenu->clear();
    const auto add = [this](const QString& caption) {
        QAction* entry = SkinsMenu->addAction(caption);
        connect(entry, &QAction::triggered, this, [this, entry] { ChangeSkin(entry); });
    };
    add(QStringLiteral("&Default"));
    SkinsMenu->addSeparator();
    // Every settings file is a skin, whether its picture is there or not; the
    // directory's own order, hidden files included. A pipe or device of that
    // name is no settings file: choosing it would wait on it.
    for (const QString& file : vimbo::regularFilesIn(ProgramFolder() + QStringLiteral("Skins"),
                                                     {QStringLiteral("*.ssk")}))
        add(vimbo::fileNameWithoutExtension(file));
}

void TVimboForm::ChangeSkin(QAction* entry)
{
    // The menu may have marked an accelerator with "&"; the first one goes.
    QString name = entry->text();
    if (const qsizetype amp = name.indexOf('&'); amp >= 0)
        name.remove(amp, 1);
    QString shown;
    try {
        shown = ReadSetting(QStringLiteral("Skin"));
    } catch (const ERegistryException&) {
        // A value of the wrong type names no skin: the picture says Default.
    }
    m_nowPlaying.BeginSkinChange(shown);
    // The picture server goes on with the old skin until the new one's name
    // is stored beside its colours.
    auto published = qScopeGuard([this] { m_nowPlaying.EndSkinChange(); });
    // Remembered only when it was put on (the built-in one in place of a skin
    // whose files are missing counts) and no newer choice replaced it: a
    // damaged skin would otherwise report itself again at every start.
    const bool applied =
        name != QLatin1String("Default") ? applySkinReporting(name) : ApplyDefaultSkin();
    if (applied)
        m_settingsKey.writeString(QStringLiteral("Skin"), name);
}

void TVimboForm::contextMenuEvent(QContextMenuEvent* event)
{
    MainMenu->popup(event->globalPos());
}

void TVimboForm::SetOnTop()
{
    const bool onTop = !OnTop->isChecked();
    OnTop->setChecked(onTop);
    // Changing a window flag hides a shown window; bring it back where it was.
    const bool shown = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) {
        move(at);
        show();
    }
    m_settingsKey.writeString(QStringLiteral("OnTop"),
                              onTop ? QStringLiteral("on") : QStringLiteral("off"));
}

void TVimboForm::TrayClick()
{
    // Without a notification area a hidden window could never come back:
    // minimise it instead, so the taskbar still reaches it.
    m_hiddenInTray = TrayIcon->Visible();
    if (m_hiddenInTray)
        hide();
    else
        showMinimized();
}

void TVimboForm::TrayIconDblClick()
{
    BringToFront();
}

void TVimboForm::TrayControlClick(TTrayIcon* Sender)
{
    if (Sender == PrevTray)
        Playback.Prev();
    else if (Sender == NextTray)
        Playback.Next();
}

void TVimboForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // FormResize: the place is remembered whenever the size changes.
    rememberPlace();
}

void TVimboForm::watchPlace()
{
    // Long enough to see a drag through (the window system reports a move
    // per mouse step), short enough that the place is kept before any exit.
    m_placeTimer.setSingleShot(true);
    m_placeTimer.setInterval(300);
    connect(&m_placeTimer, &QTimer::timeout, this, &TVimboForm::rememberPlace);
}

void TVimboForm::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    m_placeTimer.start();
}

void TVimboForm::rememberPlace()
{
    m_settingsKey.writeInteger(QStringLiteral("FormTop"), y());
    m_settingsKey.writeInteger(QStringLiteral("FormLeft"), x());
}

void TVimboForm::AssociateFiles()
{
    vimbo::FileAssociations associations = vimbo::FileAssociations::fromEnvironment();
    vimbo::AssociateFiles(associations, QCoreApplication::applicationFilePath());
}

void TVimboForm::CreateAboutForm()
{
    // Its labels are laid out as it is made, in the faces start-up registers.
    if (!AboutForm)
        AboutForm = named(new TAboutForm(this), "AboutForm");
}

void TVimboForm::ShowAbout()
{
    CreateAboutForm();
    AboutForm->exec();
}
