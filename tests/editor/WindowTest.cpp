// The built VST3 hosted through the framework's VST3 hosting, with its editor opened in a real
// window (under Xvfb), resized and closed again and again while an audio thread runs.

// The framework's X11 declarations (its display, its lock), to settle the host before an
// editor is deleted.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "TestServices.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>

#include <thread>

using namespace kelvortest;

namespace
{
// Without a window manager some property requests fail with BadAtom. Only standalone apps get
// the framework's tolerant X error handler, and Xlib's default one ends the process.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

struct HostWindow : juce::DocumentWindow
{
    HostWindow() : juce::DocumentWindow ("host", juce::Colours::black, 0, true) {}
};

/** Deletes a hosted editor once nothing the framework's host posted for it is left to run.

    The host embeds the plug-in's window with an XEmbedComponent, and on every ConfigureNotify
    of that window it posts a message pointing back at the component's inner object. Nothing
    withdraws such a message when the editor (which owns the component) is deleted, so one still
    waiting then runs on freed memory. Such messages are posted only while this thread handles
    an X event, and one waiting in the queue always keeps the queue's socket readable; so the
    editor is deleted right after a look found no descriptor ready, with nothing dispatched in
    between. Its destructor dispatches nothing either (it detaches the plug-in's window, syncs,
    drops the events of its own window and leaves the list the X events are routed through),
    so no message for it can be posted any more. */
void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    for (;;)
    {
        // Whatever the server still owes for the resizing is handled while the editor lives.
        // XSync leaves those events inside Xlib, where the socket no longer shows them, so the
        // loop's X callback is called for them directly.
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);
        }

        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
        dispatchUntilIdle();

        const juce::XWindowSystemUtilities::ScopedXLock lock;

        if (XPending (display) == 0)
            break;
    }

    editor.reset();
}

class RunningAudio
{
public:
    explicit RunningAudio (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RunningAudio() { stop(); }

    void stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return blockCount.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (58);

        while (keepGoing)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);

            plugin.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;

            ++blockCount;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::thread thread;
    std::atomic<bool> keepGoing { true }, finite { true };
    std::atomic<int> blockCount { 0 };
};
} // namespace

TEST (EditorWindow, OpensResizesAndClosesRepeatedlyWhileAudioRuns)
{
    XSetErrorHandler (ignoreXErrors);

    // The hosted module asks the maker's reserved .example address, which never resolves,
    // so every opening shows the bar after a failed request without waiting for a time-out.
    TemporaryHome home;

    juce::ScopedJuceInitialiser_GUI juceGui;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, KELVOR_VST3_BUNDLE);
    ASSERT_EQ (types.size(), 1);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (44100.0, 512);

    RunningAudio audio (*plugin);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        {
            HostWindow window;
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            pumpMessages (150);

            if (round == 0)
            {
                // A fresh install opens at the smallest size.
                EXPECT_EQ (editor->getWidth(), 264);
                EXPECT_EQ (editor->getHeight(), 288);
            }

            // The plug-in's constraints hold whatever size the host asks for.
            editor->setSize (1000, 1000);
            pumpMessages (50);
            EXPECT_EQ (editor->getWidth(), 440);
            EXPECT_EQ (editor->getHeight(), 480);

            editor->setSize (100, 100);
            pumpMessages (50);
            EXPECT_EQ (editor->getWidth(), 264);
            EXPECT_EQ (editor->getHeight(), 288);

            editor->setSize (330 + (round % 3) * 22, 360 + (round % 3) * 24);
            pumpMessages (50);
            EXPECT_EQ (editor->getWidth(), 330 + (round % 3) * 22);
            EXPECT_EQ (editor->getHeight(), 360 + (round % 3) * 24);

            window.clearContentComponent();
        }

        closeEditor (editor);
        pumpMessages (20);
    }

    // The last size comes back at the next opening.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        {
            HostWindow window;
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            pumpMessages (150);
            EXPECT_EQ (editor->getWidth(), 374);
            EXPECT_EQ (editor->getHeight(), 408);
            window.clearContentComponent();
        }

        closeEditor (editor);
    }

    audio.stop();
    EXPECT_GT (audio.blocks(), 50);
    EXPECT_TRUE (audio.allFinite());

    plugin->releaseResources();
    plugin.reset();

    // Destroying the instance writes the size it last had into the settings file.
    const auto xml = juce::parseXML (home.settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (home.settingsFile().loadFileAsString().contains ("\"Width\""));
}
