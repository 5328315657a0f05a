// A file manager's side of a drag and drop over X (the XDND protocol, version
// 5), on an X connection of its own: it owns the drag's selection holding a
// text/uri-list, enters a target window, moves over it point by point (each
// once the target has answered the last) and, when the target accepts at the
// last point, lets go there; otherwise it leaves, as a file manager does when
// the pointer shows the drop is refused.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QStringList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

struct XdndOutcome
{
    int answered = 0;      // XdndStatus messages the target sent
    bool accepted = false; // ... saying it takes the drop
    bool finished = false; // the target sent XdndFinished after the drop
    bool finishedAccepted = false;
    int dataRequests = 0; // how often the target read the dropped list
};

// Drags `uriList` (text/uri-list lines) along `path` (root coordinates) over
// the top-level window `target`. Blocks until the drag is over or `timeoutMs`
// passed: run it on a thread while the target's event loop runs.
inline XdndOutcome dragAndDrop(unsigned long target, const QList<QPoint>& path,
                               const QByteArray& uriList, int timeoutMs = 10000)
{
    XdndOutcome outcome;
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return outcome;
    const auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), uriType = atom("text/uri-list"),
               copy = atom("XdndActionCopy");
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    const auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    const auto answerRequest = [&](const XSelectionRequestEvent& r) {
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.time = r.time;
        n.xselection.property = None;
        if (r.selection == selection && r.target == uriType) {
            const Atom property = r.property != None ? r.property : r.target;
            XChangeProperty(d, r.requestor, property, uriType, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uriList.constData()),
                            int(uriList.size()));
            n.xselection.property = property;
            ++outcome.dataRequests;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &n);
        XFlush(d);
    };

    send("XdndEnter", 5L << 24, long(uriType), 0, 0);
    const auto moveTo = [&](QPoint at) {
        send("XdndPosition", 0, (long(at.x()) << 16) | at.y(), CurrentTime, long(copy));
    };
    moveTo(path.value(0));
    QElapsedTimer waited;
    waited.start();
    bool over = false;
    while (!over && waited.elapsed() < timeoutMs) {
        if (!XPending(d)) {
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
            answerRequest(e.xselectionrequest);
        } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus") &&
                   outcome.answered < path.size()) {
            outcome.accepted = e.xclient.data.l[1] & 1;
            if (++outcome.answered < path.size()) {
                moveTo(path[outcome.answered]);
            } else if (outcome.accepted) {
                send("XdndDrop", 0, CurrentTime, 0, 0);
            } else {
                send("XdndLeave", 0, 0, 0, 0);
                over = true;
            }
        } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
            outcome.finished = true;
            outcome.finishedAccepted = e.xclient.data.l[1] & 1;
            over = true;
        }
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return outcome;
}

// Xlib's short macro names would otherwise rewrite Qt's and the tests' words.
#undef None
#undef Status
#undef Bool
#undef Always
#undef Success
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef FontChange
#undef Expose
#undef CursorShape
#undef Unsorted
#undef GrayScale
