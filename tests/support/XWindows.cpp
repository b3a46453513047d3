/*
 * Finds windows on the X display by owner, name or input focus, and reads where they are and which
 * window they are transient for. The searches share one xcb connection, opened when first needed
 * and guarded by a mutex; a search lists the whole window tree, and the functions at the end
 * filter that list. The waits repeat such a search from the event loop through a DisplayLook,
 * which limits how often the server is asked. The transient owner is read apart from this, over an
 * Xlib connection opened for the call.
 */
#include "support/XWindows.h"

#include "support/EventLoop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace QxTest {

namespace {

// The searches below ask the X server directly, over one connection of the
// test process's own: a poll that started a program for each look (and once
// more for each window's name) kept a processor busy while it waited.
class WindowScan
{
public:
    static WindowScan& instance()
    {
        static WindowScan scan;
        return scan;
    }

    // Every window on the display (of every screen), the roots' children
    // before their own, with whether it is mapped and viewable, its owner's
    // _NET_WM_PID (0 when it names none) and its name.
    struct Found
    {
        xcb_window_t id = 0;
        bool viewable = false;
        uint32_t pid = 0;
        QString name;
    };
    std::vector<Found> windows()
    {
        // Held for the whole scan: connected() may replace the connection, and cookies are good
        // only on the connection that issued them.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!connected())
            return {};
        std::vector<xcb_window_t> ids;
        std::vector<xcb_window_t> level;
        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)); screen.rem;
             xcb_screen_next(&screen))
            level.push_back(screen.data->root);
        // One level of the tree at a time, its requests sent together.
        while (!level.empty()) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            for (xcb_window_t window : level)
                cookies.push_back(xcb_query_tree(m_connection, window));
            // The roots only seed the walk and are not listed. With B and C under the root and D
            // under B, the first pass puts B and C into ids, the second adds D, and the third
            // finds no children and ends the loop.
            std::vector<xcb_window_t> next;
            for (xcb_query_tree_cookie_t cookie : cookies) {
                xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, cookie, nullptr);
                if (!tree)
                    continue; // gone meanwhile
                const xcb_window_t* children = xcb_query_tree_children(tree);
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree));
                free(tree);
            }
            ids.insert(ids.end(), next.begin(), next.end());
            level.swap(next);
        }
        // The cookies of one window's requests, kept at the same index as its id in ids. Storing
        // them lets the requests for all windows be made before the first reply is awaited,
        // instead of a round trip for each.
        struct Asked
        {
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t pid, netName, name;
        };
        std::vector<Asked> asked;
        // The length limits count 32-bit units: 1 is the 4 bytes of the pid, and 1024 cuts a name
        // off at 4096 bytes.
        for (xcb_window_t id : ids)
            asked.push_back({xcb_get_window_attributes(m_connection, id),
                             xcb_get_property(m_connection, 0, id, m_netWmPid, XCB_ATOM_CARDINAL, 0, 1),
                             xcb_get_property(m_connection, 0, id, m_netWmName, m_utf8String, 0, 1024),
                             xcb_get_property(m_connection, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                              1024)});
        std::vector<Found> found;
        // Every cookie is redeemed, even for a window that has gone, because a reply nobody
        // fetches stays queued in the connection. A request that failed gives a null reply here.
        for (size_t i = 0; i < ids.size(); ++i) {
            Found window;
            window.id = ids[i];
            bool gone = true;
            if (xcb_get_window_attributes_reply_t* attributes =
                    xcb_get_window_attributes_reply(m_connection, asked[i].attributes, nullptr)) {
                gone = false;
                // Viewable means that the window and all its ancestors are mapped; a mapped window
                // inside an unmapped parent does not count.
                window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                free(attributes);
            }
            if (xcb_get_property_reply_t* pid = xcb_get_property_reply(m_connection, asked[i].pid, nullptr)) {
                // A missing property has format 0, and one of another type than CARDINAL comes
                // without a value, so both leave the pid at 0.
                if (pid->format == 32 && xcb_get_property_value_length(pid) >= 4)
                    window.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid));
                free(pid);
            }
            // The name as the window manager shows it: the UTF-8 one, else
            // the older one.
            const QByteArray netName = text(asked[i].netName);
            const QByteArray name = text(asked[i].name);
            // Surrounding white space is cut off, so a name to compare with this one must have
            // none either.
            window.name = (netName.isEmpty() ? QString::fromLocal8Bit(name) : QString::fromUtf8(netName)).trimmed();
            if (!gone)
                found.push_back(window);
        }
        return found;
    }

    // The window that has the input focus, or its nearest ancestor that is
    // a client window (with a WM_CLASS) when the focus is on a child of one;
    // 0 when there is none.
    WId focus()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!connected())
            return 0;
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        if (!focus)
            return 0;
        xcb_window_t window = focus->focus;
        free(focus);
        // The focus can also be None or PointerRoot, which are no window ids; both end the loop
        // and give 0.
        while (window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT) {
            if (!text(xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256)).isEmpty())
                return static_cast<WId>(window);
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return 0;
            const xcb_window_t parent = tree->parent;
            // A window directly below the root is the last candidate and is returned even without
            // a WM_CLASS. The root itself has no parent, so a focus on it makes window XCB_NONE
            // and ends in 0.
            const bool atRoot = parent == tree->root;
            free(tree);
            if (atRoot)
                return static_cast<WId>(window);
            window = parent;
        }
        return 0;
    }

    // The window's place on the screen and its size; empty when it cannot
    // be read (gone, or off the screen's top or left edge).
    QRect geometry(WId id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!connected())
            return {};
        const xcb_window_t window = static_cast<xcb_window_t>(id);
        xcb_get_geometry_reply_t* size =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!size)
            return {};
        const int width = size->width, height = size->height;
        const xcb_window_t root = size->root;
        free(size);
        // The geometry reply's position is relative to the parent, which may be a window manager's
        // frame, so the window's own corner (0, 0) is translated to root coordinates instead.
        xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, root, 0, 0), nullptr);
        if (!place)
            return {};
        const int x = place->dst_x, y = place->dst_y;
        free(place);
        return x < 0 || y < 0 ? QRect() : QRect(x, y, width, height);
    }

private:
    WindowScan() = default;
    ~WindowScan()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Connects on first use, again after the connection broke, and to
    // another display when DISPLAY names another one meanwhile (as each
    // look of the xdotool it replaces did).
    bool connected()
    {
        const char* display = std::getenv("DISPLAY");
        const std::string wanted = display ? display : "";
        // An unset DISPLAY counts as an empty one. A connection that failed has its error flag
        // set, so the next call tries again even when the display is the same.
        if (m_connection && !xcb_connection_has_error(m_connection) && wanted == m_display)
            return true;
        if (m_connection)
            xcb_disconnect(m_connection);
        m_display = wanted;
        // xcb_connect returns an object even when it fails, so failure shows only in the error
        // check, and that object too must be disconnected before it is replaced.
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        // Atom numbers belong to the server that gave them out, so they are asked for again after
        // each new connection.
        m_netWmPid = atom("_NET_WM_PID");
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8String = atom("UTF8_STRING");
        return true;
    }

    // Waits for the server's answer. The 0 passed for only_if_exists makes the server create an
    // atom it does not have yet, so XCB_ATOM_NONE comes back only when the request failed.
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return atom;
    }

    // Redeems the cookie and copies the value before the reply is freed. Only 8-bit data counts as
    // text; a missing property, one in another format and a window that has gone all give an empty
    // array.
    QByteArray text(xcb_get_property_cookie_t cookie)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                               reply->format == 8 ? xcb_get_property_value_length(reply) : 0);
        free(reply);
        return value;
    }

    // Guards the members below. windows(), focus() and geometry() take it; connected(), atom() and
    // text() expect it to be held and must not lock it again, as it is not recursive.
    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    std::string m_display;
    xcb_atom_t m_netWmPid = XCB_ATOM_NONE;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
};

// The pid must be above 0: windows without a _NET_WM_PID carry pid 0, so asking for 0 would
// otherwise match all of those.
std::vector<XWindow> windowsOwnedBy(qint64 pid, bool viewableOnly)
{
    std::vector<XWindow> windows;
    for (const WindowScan::Found& window : WindowScan::instance().windows())
        if (pid > 0 && window.pid == static_cast<uint64_t>(pid) && (window.viewable || !viewableOnly))
            windows.push_back({static_cast<WId>(window.id), window.name});
    return windows;
}

} // namespace

std::string missingForXWindowTests()
{
    // An offscreen run, for example, ends here with "needs an X display (platform offscreen)".
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return "needs an X display (platform " + QGuiApplication::platformName().toStdString() + ")";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "needs xdotool (scripts/packages)";
    return std::string();
}

std::vector<XWindow> visibleWindowsOf(qint64 pid)
{
    return windowsOwnedBy(pid, true);
}

std::vector<XWindow> windowsOf(qint64 pid)
{
    return windowsOwnedBy(pid, false);
}

WId waitForVisibleWindow(qint64 pid, const QString& name, int timeoutMs)
{
    WId found = 0;
    // Each wait has a DisplayLook of its own, so its first look asks the server at once and never
    // reuses the result of an earlier wait.
    DisplayLook look;
    processEventsUntil(
        [&] {
            return look([&] {
                // The name must match exactly, case included. The loop does not stop at a match,
                // so of several windows with the name the last one listed is returned, which is
                // never higher in the tree than the others.
                for (const XWindow& window : visibleWindowsOf(pid))
                    if (window.name == name)
                        found = window.id;
                return found != 0;
            });
        },
        timeoutMs);
    return found;
}

// Counts the viewable windows of all processes, nested ones included, and needs exactly the wanted
// number: with 2 wanted, a third match keeps it waiting. With 0 wanted it waits for matching
// windows to disappear.
bool waitForVisibleWindowsNamed(const QString& pattern, size_t wanted, int timeoutMs)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    DisplayLook look;
    return processEventsUntil(
        [&] {
            return look([&] {
                const std::vector<WindowScan::Found> windows = WindowScan::instance().windows();
                return static_cast<size_t>(std::count_if(windows.begin(), windows.end(), [&](const auto& window) {
                           return window.viewable && expression.match(window.name).hasMatch();
                       })) == wanted;
            });
        },
        timeoutMs);
}

// The window must be one that focus() can return, so a client window rather than a plain child in
// it; focus on such a child counts for its client window.
bool waitForInputFocus(WId window, int timeoutMs)
{
    DisplayLook look;
    return processEventsUntil([&] { return look([&] { return WindowScan::instance().focus() == window; }); },
                              timeoutMs);
}

QRect windowGeometry(WId window)
{
    return WindowScan::instance().geometry(window);
}

WId transientFor(WId window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    // A window that went away in the meantime is an error of the server:
    // it reads as "none" here.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window owner = 0;
    if (!XGetTransientForHint(display, static_cast<Window>(window), &owner))
        owner = 0;
    // Xlib reports errors when it reads them from the connection, so the sync brings in
    // outstanding ones while the silent handler is still set. The handler applies to the whole
    // process, and Xlib's default one would end the program.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return static_cast<WId>(owner);
}

// Each name is followed by a space, the last one too: windows A and B give "A" "B" and a space. An
// unnamed window shows as "", and an empty list gives an empty string.
std::string windowNames(const std::vector<XWindow>& windows)
{
    std::string names;
    for (const XWindow& window : windows)
        names += "\"" + window.name.toStdString() + "\" ";
    return names;
}

} // namespace QxTest
