/*
 * Builds the about dialog out of layouts. The constructor asks makeHeader and makeInformation for
 * the two parts, then layOut fixes the window size, and then the window is centred. The three
 * address labels use this dialog as their event filter. A left-button release on one of them is
 * routed to EmailClick or AddressClick. Both of those open the address through OpenUrl, a
 * replaceable function that defaults to QDesktopServices::openUrl.
 */
#include "aboutform.h"

#include "platform/makerinfo.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Only the bold flag is changed; the label keeps its default font family and size.
QLabel* makeLabel(QWidget* parent, const QString& text, bool bold = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

// The flags give a fixed-size dialog with a minimise button and a close button, but no maximise
// button.
TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setWindowTitle(QStringLiteral("About"));

    // Layouts rather than fixed places: the desktop's fonts decide how much
    // room each text needs, and no text may be cut.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);
    page->addLayout(makeHeader());
    page->addWidget(makeInformation(), 1);
    // This must come after every widget has been added, because it measures the finished layout.
    layOut(page);

    // The window is centred after layOut so that rect() already has its final size; with no
    // primary screen, the window stays wherever Qt places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

QLayout* TAboutForm::makeHeader()
{
    Logo = new QLabel(this);
    Logo->setPixmap(QPixmap(QStringLiteral(":/vimbo/icons/vimbo.png"))
                        .scaled(52, 53, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The fixed size matches the scaling bounds; KeepAspectRatio may leave the picture smaller
    // than the label.
    Logo->setFixedSize(52, 53);

    QFont product(QStringLiteral("QSwitch Ax"));
    product.setPixelSize(21);
    product.setBold(true);
    ProductLabel1 = new QLabel(QStringLiteral("Vimbo"), this);
    ProductLabel1->setFont(product);
    ProductLabel1->setStyleSheet(QStringLiteral("color: rgb(40, 40, 40);"));
    ProductLabel2 = new QLabel(QStringLiteral("Media Player"), this);
    ProductLabel2->setFont(product);
    ProductLabel2->setStyleSheet(QStringLiteral("color: rgb(92, 92, 92);"));
    auto* name = new QHBoxLayout;
    name->setSpacing(6);
    name->addWidget(ProductLabel1);
    name->addWidget(ProductLabel2);
    name->addStretch(1);

    // The notice is longer than the room beside the logo in most fonts: it
    // wraps rather than losing its end.
    NoticeLabel = makeLabel(this, QString::fromLatin1(vimbo::kMakerNotice));
    NoticeLabel->setWordWrap(true);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    words->addLayout(name);
    words->addWidget(NoticeLabel);
    words->addStretch(1);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Top alignment keeps the logo level with the name when the wrapped notice makes the header
    // taller.
    header->addWidget(Logo, 0, Qt::AlignTop);
    header->addLayout(words, 1);
    return header;
}

QWidget* TAboutForm::makeInformation()
{
    auto* group = new QGroupBox(QStringLiteral("General Information"), this);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(2);
    // The third column takes all spare width, so the addresses and spanning texts get the room and
    // the headings in column 0 stay narrow.
    grid->setColumnStretch(2, 1);
    // Installing this dialog as the event filter is what makes these labels clickable: eventFilter
    // watches for their button releases.
    const auto link = [this, group](const QString& text) {
        QLabel* label = makeLabel(group, text);
        QFont font(QStringLiteral("MS Sans Serif"));
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: blue;"));
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
        return label;
    };
    const QString maker = QString::fromLatin1(vimbo::kMakerName);
    const QString mail = QString::fromLatin1(vimbo::kMakerMail);
    grid->addWidget(makeLabel(group, QStringLiteral("Building"), true), 0, 0);
    grid->addWidget(makeLabel(group, maker), 0, 1, 1, 2);
    grid->addWidget(makeLabel(group, QStringLiteral("Email:")), 1, 1);
    grid->addWidget(BuildingEmail = link(mail), 1, 2);
    grid->addWidget(makeLabel(group, QStringLiteral("Design"), true), 2, 0);
    grid->addWidget(makeLabel(group, maker), 2, 1, 1, 2);
    grid->addWidget(makeLabel(group, QStringLiteral("Email:")), 3, 1);
    grid->addWidget(DesignEmail = link(mail), 3, 2);
    grid->addWidget(makeLabel(group, QStringLiteral("Website"), true), 4, 0, Qt::AlignTop);
    QLabel* visit = makeLabel(
        group, QStringLiteral(
                   "For more information, downloads, skins and more, please visit our website!"));
    visit->setWordWrap(true);
    grid->addWidget(visit, 4, 1, 1, 2);
    grid->addWidget(WebAddress = link(QString::fromLatin1(vimbo::kMakerWebsite)), 5, 1, 1, 2);
    // An empty stretching row soaks up the extra height when layOut makes the window taller than
    // its contents, so the rows stay at the top.
    grid->setRowStretch(6, 1);
    return group;
}

// For example, a minimum width of 300 becomes 330, while a minimum of 360 stays 360.
void TAboutForm::layOut(QLayout* page)
{
    // The window keeps its 330 x 241 where the texts fit in it, and grows
    // where the desktop's fonts are larger: a cut text is worse than a
    // larger window. Wrapped texts need their height at the width chosen.
    const int width = std::max(330, page->totalMinimumSize().width());
    // The height comes from height-for-width where the layout supports it, so wrapped labels are
    // measured at the width just chosen.
    const int height = std::max(241, page->hasHeightForWidth() ? page->totalHeightForWidth(width)
                                                               : page->totalSizeHint().height());
    setFixedSize(width, height);
    // Applies the geometry now, at the fixed size, instead of on the next event loop pass.
    page->activate();
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release acts; presses, other buttons and every other event pass straight
    // through.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == BuildingEmail || watched == DesignEmail)
            EmailClick(static_cast<QLabel*>(watched));
        else if (watched == WebAddress)
            AddressClick(static_cast<QLabel*>(watched));
    }
    // The event is never consumed here; it always continues to the base class.
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::EmailClick(QLabel* Sender)
{
    // For example, a label reading "a@b" opens "mailto:a@b".
    OpenUrl(QUrl(QStringLiteral("mailto:") + Sender->text()));
}

void TAboutForm::AddressClick(QLabel* Sender)
{
    OpenUrl(QUrl(Sender->text()));
}
