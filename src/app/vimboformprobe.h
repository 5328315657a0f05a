// What tests read of the main window that no control shows: the picture
// server, the lyric library and the start-up state. Controls, menus and
// the other windows are found by their object names instead.
#pragma once

#include "app/vimboform.h"

struct TVimboFormProbe
{
    static TNpImageServer& ImageServer(TVimboForm& form) { return form.ImageServer; }
    static vimbo::LyricLibrary& Lyrics(TVimboForm& form) { return form.Lyrics; }
    // The built-in skin's picture.
    static const QImage& DefaultSkin(const TVimboForm& form) { return form.DefaultSkin; }
    static bool FirstRun(const TVimboForm& form) { return form.FirstRun; }
    static bool OpenOnShow(const TVimboForm& form) { return form.OpenOnShow; }
    static QString DecoderPath(const TVimboForm& form) { return form.DecoderPath; }
    // The playlist's scroll repeat, the pop-up's last text, and what opens
    // the exported page.
    static QTimer& ScrollTimer(TVimboForm& form) { return form.ScrollTimer; }
    static QString LastInfoText(const TVimboForm& form) { return form.LastInfoText; }
    static std::function<bool(const QUrl&)>& OpenDocument(TVimboForm& form)
    {
        return form.m_openDocument;
    }
    // The desktop notifications' sender, none before the first bubble.
    static vimbo::DesktopNotifier* Notifier(TVimboForm& form) { return form.m_notifier.get(); }
};
