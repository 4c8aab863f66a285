// The editor's view embedded in a host window (under Xvfb): sized as careless hosts do, typed
// into while the host works on, and opened with odd things in the user's font folders.
#include "RawHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <thread>

using namespace rawhost;
namespace fs = std::filesystem;

namespace
{
// Without a window manager some property requests fail; Xlib's default handler would end
// the process.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

// A host frame with the run loop Linux hosts give their views: the plug-in's file descriptors
// are watched and it is called back on this (the host's UI) thread. It gives the view the size
// the view asks for, as most hosts do.
struct Frame : IPlugFrame, Linux::IRunLoop
{
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override { return view->onSize (size); }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.first == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kNotImplemented; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        *obj = FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) ? static_cast<Linux::IRunLoop*> (this) : nullptr;
        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Runs the loop for a while: long enough for the plug-in to lay out and paint.
    void run (std::chrono::milliseconds duration)
    {
        for (const auto end = std::chrono::steady_clock::now() + duration; std::chrono::steady_clock::now() < end;)
        {
            const auto watched = handlers;
            std::vector<pollfd> fds;
            for (auto& h : watched)
                fds.push_back ({ h.second, POLLIN, 0 });
            if (poll (fds.data(), fds.size(), 5) > 0)
                for (size_t i = 0; i < fds.size(); ++i)
                    if (fds[i].revents != 0)
                        watched[i].first->onFDIsSet (watched[i].second);
        }
    }

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
};

class Vst3View : public ::testing::Test
{
protected:
    void SetUp() override
    {
        XSetErrorHandler (ignoreXErrors);
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "needs an X display (run under xvfb-run)";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 440, 480, 0, 0, 0);
        XMapWindow (display, window);
        XFlush (display);

        view = owned (plugin.controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);
        view->setFrame (&frame);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
        settle();
    }

    void TearDown() override
    {
        if (view != nullptr)
            view->removed();
        view = nullptr;
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void settle() { frame.run (std::chrono::milliseconds (150)); }

    ViewRect size()
    {
        ViewRect rect;
        EXPECT_EQ (view->getSize (&rect), kResultTrue);
        return rect;
    }

    // The editor's limits at scale 1: 264 x 288 to 440 x 480, at the panel's aspect ratio.
    static void expectWithinLimits (const ViewRect& r, const char* what)
    {
        EXPECT_TRUE (r.getWidth() >= 264 && r.getWidth() <= 440 && r.getHeight() >= 288 && r.getHeight() <= 480)
            << what << ": " << r.getWidth() << " x " << r.getHeight();
        EXPECT_NEAR ((double) r.getWidth() / r.getHeight(), 440.0 / 480.0, 0.01) << what;
    }

    Plugin plugin;
    Frame frame;
    IPtr<IPlugView> view;
    Display* display = nullptr;
    Window window = 0;
};

// The user's font folders as they may be found: a FIFO named like a font, links to a FIFO and
// to a device, two links back into the folder and one to its parent, beside a font. The view
// opens within seconds and the memory a host gives it. One process per test: the folders are
// scanned once per process, for the first font the editor asks for.
class Vst3ViewFonts : public Vst3View
{
protected:
    void SetUp() override
    {
        std::ifstream conf ("/etc/fonts/fonts.conf");
        if (std::string (std::istreambuf_iterator<char> (conf), {}).find ("<dir>~/.fonts</dir>") == std::string::npos)
            GTEST_SKIP() << "/etc/fonts/fonts.conf names no font folder in HOME";

        const fs::path home (std::getenv ("HOME"));
        for (const auto& folder : { home / ".fonts", home / ".local/share/fonts" })
        {
            fs::create_directories (folder);
            ASSERT_EQ (mkfifo ((folder / "x.ttf").c_str(), 0600) | mkfifo ((folder / "fifo").c_str(), 0600), 0);
            fs::create_symlink ("fifo", folder / "y.ttf");
            fs::create_symlink ("/dev/zero", folder / "z.otf");
            fs::create_symlink (".", folder / "here");
            fs::create_symlink (".", folder / "again");
            fs::create_symlink ("..", folder / "up");
            fs::copy_file (KELVOR_TEST_FONT, folder / "bold.ttf");
        }
        unsetenv ("JUCE_FONT_PATH");
        unsetenv ("XDG_DATA_HOME");

        Watchdog watchdog ("opening the editor with FIFOs, devices and link loops in the font folders",
                           std::chrono::seconds (20), 500);
        Vst3View::SetUp();
    }
};

// A key pressed and let go in the plug-in's windows under the host's, as the X server sends it.
void pressKey (Display* display, Window hostWindow, KeySym sym)
{
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree (display, hostWindow, &root, &parent, &children, &count);
    for (const int type : { KeyPress, KeyRelease })
        for (unsigned i = 0; i < count; ++i)
        {
            XEvent event {};
            event.xkey = { type, 0, False, display, children[i], root, 0, CurrentTime, 10, 10, 10, 10, 0,
                           XKeysymToKeycode (display, sym), True };
            XSendEvent (display, children[i], False, KeyPressMask | KeyReleaseMask, &event);
        }
    if (children != nullptr)
        XFree (children);
    XFlush (display);
}
} // namespace

TEST_F (Vst3View, SizesOutsideTheEditorLimitsAreBroughtWithinThem)
{
    const ViewRect asks[] = { { 0, 0, 0, 0 },         { 0, 0, 1, 1 },           { 0, 0, 23000, 23000 },
                              { 0, 0, 23200, 23200 }, { 0, 0, 100000, 100000 }, { 0, 0, INT_MAX, INT_MAX },
                              { 0, 0, -300, -300 },   { 0, 0, 100000, 300 },    { 0, 0, 300, 400 } };

    for (const auto& ask : asks)
    {
        auto allowed = ask;
        view->checkSizeConstraint (&allowed);
        expectWithinLimits (allowed, "checkSizeConstraint");

        auto asked = ask;
        EXPECT_EQ (view->onSize (&asked), kResultTrue);
        settle();

        const auto now = size();
        expectWithinLimits (now, "after onSize");
        EXPECT_EQ (now.getWidth(), allowed.getWidth()) << ask.getWidth() << " x " << ask.getHeight();
        EXPECT_EQ (now.getHeight(), allowed.getHeight()) << ask.getWidth() << " x " << ask.getHeight();
    }
}

TEST_F (Vst3View, ScaleFactorsNoDisplayUsesAreIgnored)
{
    FUnknownPtr<IPlugViewContentScaleSupport> scaling (view);
    ASSERT_NE (scaling, nullptr);

    const auto before = size();
    expectWithinLimits (before, "at first");

    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (const float factor : { 0.0f, -1.0f, -inf, inf, std::numeric_limits<float>::quiet_NaN(), 1000.0f, 0.001f, 1.0f })
    {
        scaling->setContentScaleFactor (factor);
        settle();
        const auto now = size();
        EXPECT_EQ (now.getWidth(), before.getWidth()) << "factor " << factor;
        EXPECT_EQ (now.getHeight(), before.getHeight()) << "factor " << factor;
    }

    // A real factor still scales the view.
    scaling->setContentScaleFactor (2.0f);
    settle();
    EXPECT_NEAR (size().getWidth(), 2 * before.getWidth(), 2);
    scaling->setContentScaleFactor (1.0f);
    settle();
    EXPECT_EQ (size().getWidth(), before.getWidth());
}

TEST_F (Vst3View, KeyPressesLeaveTheProcessLocaleAlone)
{
    // A user locale with a decimal comma, made in HOME rather than in the system.
    const auto locales = std::string (std::getenv ("HOME")) + "/locales";
    if (std::system (("mkdir -p " + locales + " && localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1"
                      " && LOCPATH=" + locales + " LC_ALL=de_DE.UTF-8 locale -k decimal_point | grep -q '\",\"'").c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make de_DE.UTF-8 with its decimal comma here (Debian package locales)";
    const std::string hostLocale = std::getenv ("LC_ALL") != nullptr ? std::getenv ("LC_ALL") : "";
    setenv ("LOCPATH", locales.c_str(), 1);
    setenv ("LC_ALL", "de_DE.UTF-8", 1);

    // Another host thread writes a number meanwhile, as a project save does.
    std::atomic<bool> stop { false };
    std::atomic<long> written { 0 }, withComma { 0 };
    std::thread writer ([&]
    {
        for (char text[32]; ! stop; ++written)
            if (std::snprintf (text, sizeof (text), "%g", 0.5) > 0 && std::strchr (text, ',') != nullptr)
                ++withComma;
    });
    {
        Watchdog watchdog ("pressing keys in the editor", std::chrono::seconds (60));
        for (int i = 0; i < 200; ++i, ++watchdog.count)
        {
            pressKey (display, window, i % 4 == 3 ? XK_Return : XK_a + i % 26);
            frame.run (std::chrono::milliseconds (5));
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ (withComma, 0) << "of " << written << " numbers written while 200 keys were pressed";

    unsetenv ("LOCPATH");
    if (hostLocale.empty())
        unsetenv ("LC_ALL");
    else
        setenv ("LC_ALL", hostLocale.c_str(), 1);
}

TEST_F (Vst3ViewFonts, FifosDevicesAndLinkLoopsInFontFoldersDoNotStopTheEditorOpening)
{
    settle();
    expectWithinLimits (size(), "opened");
}
