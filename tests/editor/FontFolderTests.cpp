// A font folder as a user's may hold it: FIFOs and a device named like fonts, links back into it,
// and a link to a font. The scan ends within seconds (a hang ends the test program) and the font
// loads, also when its face is opened again to be used, but not once its file became a FIFO.

#include "TestServices.h"

#include <juce_graphics/juce_graphics.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

template <typename Work>
static void withinTenSeconds (const char* what, Work&& work)
{
    std::atomic<bool> done { false };
    std::thread watchdog ([&]
    {
        for (const auto end = juce::Time::getMillisecondCounter() + 10000; ! done; juce::Thread::sleep (10))
            if (juce::Time::getMillisecondCounter() > end)
                std::fprintf (stderr, "\n%s: not done after 10 s\n", what), std::abort();
    });
    work();
    done = true;
    watchdog.join();
}

static float widthInPlayBold()
{
    return juce::Typeface::createSystemTypefaceFor (juce::Font ("Play", "Bold", 20.0f))->getStringWidth ("Kelvor");
}

TEST (EditorFonts, FifosDevicesAndLinkLoopsAreSkippedAndFontsStillLoad)
{
    kelvortest::TemporaryHome home;
    const auto at = [&home] (const char* name) { return home.folder.getChildFile (name).getFullPathName().toStdString(); };

    // The list's first scan, of an empty folder only: the test font may be installed here.
    setenv ("JUCE_FONT_PATH", at ("none").c_str(), 1);
    const auto known = juce::Font::findAllTypefaceNames();
    unsetenv ("JUCE_FONT_PATH");
    if (known.contains ("Play"))
        GTEST_SKIP() << "the font list was made before this test; run it on its own";

    juce::File (KELVOR_TEST_FONT).copyFileTo (juce::File (at ("kept.ttf")));
    mkdir (at ("fonts").c_str(), 0700);
    mkfifo (at ("fonts/x.ttf").c_str(), 0600);
    mkfifo (at ("fifo").c_str(), 0600);
    for (const auto& [target, link] : { std::pair ("../fifo", "y.ttf"), { "/dev/zero", "z.otf" }, { ".", "here" },
                                        { ".", "again" }, { "..", "up" }, { "../kept.ttf", "Play-Bold.ttf" } })
        symlink (target, at ((std::string ("fonts/") + link).c_str()).c_str());

    withinTenSeconds ("scanning the folder", [&] { juce::Typeface::scanFolderForFonts (juce::File (at ("fonts"))); });
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains ("Play"));
    EXPECT_GT (widthInPlayBold(), 0.0f);

    unlink (at ("kept.ttf").c_str());
    mkfifo (at ("kept.ttf").c_str(), 0600);
    withinTenSeconds ("making a typeface whose file became a FIFO", widthInPlayBold);
}
