/*
 * Tests the processor's saved-state chunk and its per-user settings file. A chunk, as the
 * byte-by-byte test shows, is "VC2!", a 4-byte little-endian length, the UTF-8 XML text and one
 * trailing zero byte. The tests load chunks through setStateInformation and read the result back
 * through values(), which reads each parameter's live value, or through getStateInformation. They
 * cover round trips, blocks that must be ignored, lenient reading, partial chunks, text the
 * framework's XML reader cannot handle (under a time limit) and fuzzed chunks. The settings tests
 * write the file first and then construct a processor, which reads the editor size from it.
 */
#include "TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>
#include <thread>

using namespace kelvor::test;

namespace
{
juce::MemoryBlock saveState (Kelvo58AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String savedText (Kelvo58AudioProcessor& p)
{
    const auto block = saveState (p);
    // Skips the 8 header bytes and leaves out the trailing zero: a 300-byte text sits in a
    // 309-byte block, read from offset 8 for 300 bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Sets every parameter to a non-default value; in values() order (pregain, postgain, drywet, p0,
// p1, synchOn) it loads as {12, -3, 40, 1, 0.25, 1}.
const char* const stateXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Kelvo58Quorvanta plugin_version=\"1\">"
                             "<PARAM id=\"drywet\" value=\"40.0\"/><PARAM id=\"p0\" value=\"1.0\"/>"
                             "<PARAM id=\"p1\" value=\"0.25\"/><PARAM id=\"postgain\" value=\"-3.0\"/>"
                             "<PARAM id=\"pregain\" value=\"12.0\"/><PARAM id=\"synchOn\" value=\"1.0\"/>"
                             "</Kelvo58Quorvanta>";

// The order follows getParameters(), and every parameter is taken to be a FlexyParameter.
std::vector<float> values (Kelvo58AudioProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back (static_cast<FlexyParameter*> (param)->value.load());
    return v;
}

// Replaces the whole file, so a body that is not XML ("garbage") yields a file the processor
// cannot read.
void writeSettings (const juce::String& body)
{
    auto file = IsolatedHome::settingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + body + "</PROPERTIES>\n");
}
} // namespace

TEST (SavedState, FreshInstanceBlockByteByByte)
{
    Kelvo58AudioProcessor p;
    const auto block = saveState (p);
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Kelvo58Quorvanta plugin_version=\"1\">"
        "<PARAM id=\"drywet\" value=\"100.0\"/><PARAM id=\"p0\" value=\"0.0\"/>"
        "<PARAM id=\"p1\" value=\"0.5\"/><PARAM id=\"postgain\" value=\"6.0\"/>"
        "<PARAM id=\"pregain\" value=\"-6.0\"/><PARAM id=\"synchOn\" value=\"0.0\"/>"
        "</Kelvo58Quorvanta>";

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // The length field counts the text alone, without the trailing zero, so the block is 9 bytes
    // longer than the text.
    ASSERT_EQ (block.getSize(), expected.getNumBytesAsUTF8() + 9);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes + 8, (int) block.getSize() - 9), expected);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
}

TEST (SavedState, RoundTripAndVersionAttributeKeptSingle)
{
    Kelvo58AudioProcessor a;
    a.setStateInformation (stateChunk (stateXml).getData(), (int) stateChunk (stateXml).getSize());
    const std::vector<float> expected { 12.0f, -3.0f, 40.0f, 1.0f, 0.25f, 1.0f };
    EXPECT_EQ (values (a), expected);

    const auto saved = saveState (a);
    Kelvo58AudioProcessor b;
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (values (b), expected);
    const auto text = savedText (b);
    EXPECT_TRUE (text.contains ("plugin_version=\"1\""));
    // The first and last match are the same only when the attribute appears once, so loading and
    // saving again adds no second plugin_version.
    EXPECT_EQ (text.indexOf ("plugin_version"), text.lastIndexOf ("plugin_version"));
}

TEST (SavedState, MalformedBlocksAreIgnored)
{
    Kelvo58AudioProcessor p;
    const auto before = values (p);
    const auto good = stateChunk (stateXml);

    // Sizes 0 to 8 hold at most the header, with no text.
    for (int size = 0; size <= 8; ++size)
        p.setStateInformation (good.getData(), size);

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    auto zeroLength = stateChunk (stateXml, 0);
    auto negativeLength = stateChunk (stateXml, -5);
    // Writes -5 as a little-endian 32-bit value straight into the length field at offset 4.
    negativeLength.copyFrom ("\xfb\xff\xff\xff", 4, 4);
    auto emptyText = stateChunk ("");
    auto notXml = stateChunk ("this is not xml <<<");
    auto otherRoot = stateChunk (juce::String (stateXml).replace ("Kelvo58Quorvanta", "SomethingElse"));

    for (auto* block : { &wrongMagic, &zeroLength, &negativeLength, &emptyText, &notXml, &otherRoot })
        p.setStateInformation (block->getData(), (int) block->getSize());
    // Null data with a non-zero size must be refused without being read.
    p.setStateInformation (nullptr, 100);

    // Each refused block leaves all six values as they were before.
    EXPECT_EQ (values (p), before);
}

TEST (SavedState, LenientRootTagVersionAndLength)
{
    const std::vector<float> expected { 12.0f, -3.0f, 40.0f, 1.0f, 0.25f, 1.0f };

    Kelvo58AudioProcessor capitals;
    const auto upper = stateChunk (juce::String (stateXml).replace ("Kelvo58Quorvanta", "KELVO58QUORVANTA"));
    capitals.setStateInformation (upper.getData(), (int) upper.getSize());
    EXPECT_EQ (values (capitals), expected);
    // The root name is matched without regard to case and is written back as it was loaded.
    EXPECT_TRUE (savedText (capitals).contains ("<KELVO58QUORVANTA"));

    Kelvo58AudioProcessor noVersion;
    const auto bare = stateChunk (juce::String (stateXml).replace (" plugin_version=\"1\"", ""));
    noVersion.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_EQ (values (noVersion), expected);

    // A declared length beyond the bytes present: the text is cut to what is there.
    Kelvo58AudioProcessor longLength;
    // Declares 1,048,576 bytes, far more than the block holds.
    const auto overlong = stateChunk (stateXml, 1 << 20);
    longLength.setStateInformation (overlong.getData(), (int) overlong.getSize());
    EXPECT_EQ (values (longLength), expected);
}

TEST (SavedState, UnknownParamChildIsKeptAndWrittenAgain)
{
    Kelvo58AudioProcessor p;
    const auto block = stateChunk (juce::String (stateXml).replace ("</Kelvo58Quorvanta>",
                                                               "<PARAM id=\"mystery\" value=\"3.0\"/></Kelvo58Quorvanta>"));
    p.setStateInformation (block.getData(), (int) block.getSize());
    // A child naming no known parameter survives a load and the next save.
    EXPECT_TRUE (savedText (p).contains ("mystery"));
}

TEST (Settings, SizeIsTakenOnlyWhenBothArePositive)
{
    auto sizeFor = [] (const juce::String& body) -> std::pair<float, float>
    {
        writeSettings (body);
        Kelvo58AudioProcessor p;
        return { p.editorWidth.load(), p.editorHeight.load() };
    };

    // No settings file, so the first instance has no known size and both stay 0.
    IsolatedHome::settingsFile().deleteFile();
    {
        Kelvo58AudioProcessor p;
        EXPECT_EQ (p.editorWidth.load(), 0.0f);
        EXPECT_EQ (p.editorHeight.load(), 0.0f);
    }

    using Size = std::pair<float, float>;
    EXPECT_EQ (sizeFor ("<VALUE name=\"Width\" val=\"600\"/><VALUE name=\"Height\" val=\"654\"/>"), (Size { 600.0f, 654.0f }));
    EXPECT_EQ (sizeFor ("<VALUE name=\"Width\" val=\"600\"/>"), (Size { 0.0f, 0.0f }));
    EXPECT_EQ (sizeFor ("<VALUE name=\"Width\" val=\"500\"/><VALUE name=\"Height\" val=\"0\"/>"), (Size { 0.0f, 0.0f }));
    // Keys are matched with exact case, so "width" and "height" count as absent.
    EXPECT_EQ (sizeFor ("<VALUE name=\"width\" val=\"500\"/><VALUE name=\"height\" val=\"400\"/>"), (Size { 0.0f, 0.0f }));
    // Fractional sizes are kept as they are, not rounded.
    EXPECT_EQ (sizeFor ("<VALUE name=\"Width\" val=\"300.7\"/><VALUE name=\"Height\" val=\"400\"/>"), (Size { 300.7f, 400.0f }));
    EXPECT_EQ (sizeFor ("<VALUE name=\"Width\" val=\"wide\"/><VALUE name=\"Height\" val=\"400\"/>"), (Size { 0.0f, 0.0f }));
    EXPECT_EQ (sizeFor ("garbage"), (Size { 0.0f, 0.0f }));
}

TEST (Settings, SavingStateWritesTheEditorSize)
{
    IsolatedHome::settingsFile().deleteFile();
    {
        Kelvo58AudioProcessor p;
        // With both sizes 0, saving writes no settings file at all.
        saveState (p); // fresh install: no size known, none written
    }
    EXPECT_FALSE (IsolatedHome::settingsFile().exists());
    {
        Kelvo58AudioProcessor p;
        EXPECT_EQ (p.editorWidth.load(), 0.0f);
        // References and an element among the values the framework writes do not stop it loading.
        p.appProperties.getUserSettings()->setValue ("Note", juce::String (juce::CharPointer_UTF8 ("a<b & \"c\" \xc3\xa9\n")));
        p.appProperties.getUserSettings()->setValue ("Layout", "<a b=\"1\"><c/></a>");
        p.editorWidth = 352.0f;
        p.editorHeight = 384.0f;
        saveState (p);
    }
    // Constructed after the previous instance saved, so it reads the sizes back from the file.
    Kelvo58AudioProcessor later;
    EXPECT_TRUE (IsolatedHome::settingsFile().loadFileAsString().contains ("&amp;"));
    EXPECT_EQ (later.editorWidth.load(), 352.0f);
    EXPECT_EQ (later.editorHeight.load(), 384.0f);
}

TEST (SavedState, PartialChunkKeepsWhatItDoesNotMention)
{
    Kelvo58AudioProcessor p;
    setParam (p.p0Param, 0.0f);
    // setParam takes normalised values, so pregain 24 is converted first.
    setParam (p.pregainParam, p.pregainParam->convertTo0to1 (24.0f));
    setParam (p.p1Param, 0.25f);

    const auto onlyMix = stateChunk ("<Kelvo58Quorvanta><PARAM id=\"drywet\" value=\"30.0\"/></Kelvo58Quorvanta>");
    p.setStateInformation (onlyMix.getData(), (int) onlyMix.getSize());
    // Parameters the chunk leaves out keep their live values: pregain 24 and p1 0.25 as set,
    // postgain 6, p0 0 and synchOn 0 as defaults; only drywet comes from the chunk.
    const std::vector<float> expected { 24.0f, 6.0f, 30.0f, 0.0f, 0.25f, 0.0f };
    EXPECT_EQ (values (p), expected);

    // The missing children are added, so the next save holds all six again.
    const auto text = savedText (p);
    for (auto* id : { "drywet", "p0", "p1", "postgain", "pregain", "synchOn" })
        EXPECT_TRUE (text.contains (juce::String ("id=\"") + id + "\"")) << id;
    Kelvo58AudioProcessor reloaded;
    const auto saved = saveState (p);
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (values (reloaded), expected);

    // A child without a value still means the default.
    const auto bareChild = stateChunk ("<Kelvo58Quorvanta><PARAM id=\"pregain\"/></Kelvo58Quorvanta>");
    p.setStateInformation (bareChild.getData(), (int) bareChild.getSize());
    // The named pregain goes back to its default of -6, while drywet, which is not named, keeps
    // 30.
    EXPECT_EQ (p.pregainParam->value.load(), -6.0f);
    EXPECT_EQ (p.drywetParam->value.load(), 30.0f);
}

TEST (SavedState, HostileTextIsIgnoredWithoutHarm)
{
    Kelvo58AudioProcessor p;
    const auto before = values (p);

    // Nesting the XML reader would follow until the stack runs out, and just past the bound.
    for (int depth : { 100000, 17 })
    {
        juce::String deep;
        deep.preallocateBytes ((size_t) depth * 8);
        for (int i = 0; i < depth; ++i)
            deep << "<a>";
        const auto block = stateChunk ("<Kelvo58Quorvanta>" + deep + "</Kelvo58Quorvanta>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (values (p), before) << depth;
    }

    // A quoted '>' or "/>" does not fool the depth count; a real state still loads.
    const auto decorated = stateChunk (juce::String (stateXml).replace ("<PARAM id=\"p1\"", "<PARAM note=\"&lt;x>/>\" id=\"p1\""));
    p.setStateInformation (decorated.getData(), (int) decorated.getSize());
    EXPECT_EQ (p.p1Param->value.load(), 0.25f);
}

TEST (Settings, UnreadableFileIsDroppedAndTheEditorSizeForgotten)
{
    std::string deep, hugeButFlat;
    for (int i = 0; i < 100000; ++i)
        deep += "<VALUE>";
    for (int i = 0; i < 60000; ++i)
        hugeButFlat += "<VALUE name=\"x\" val=\"1\"/>";

    for (const auto& body : { deep, hugeButFlat })
    {
        // The deep body nests 100,000 unclosed elements; the flat one adds 60,000 25-byte values,
        // about 1.5 MB. Either way the valid sizes before it must not be taken.
        writeSettings ("<VALUE name=\"Width\" val=\"400\"/><VALUE name=\"Height\" val=\"436\"/>" + juce::String (body));
        Kelvo58AudioProcessor p;
        EXPECT_EQ (p.editorWidth.load(), 0.0f);
        // An unreadable file is deleted, not kept for the next run.
        EXPECT_FALSE (IsolatedHome::settingsFile().existsAsFile());
    }

    // Infinite sizes are no sizes.
    writeSettings ("<VALUE name=\"Width\" val=\"inf\"/><VALUE name=\"Height\" val=\"400\"/>");
    Kelvo58AudioProcessor p;
    EXPECT_EQ (p.editorWidth.load(), 0.0f);
}

namespace
{
// Runs a load on a worker for at most the given time: text that would hang the host aborts the
// test program, naming it, instead of hanging the suite.
template <typename Load>
void withinSeconds (double seconds, const std::string& what, Load&& load)
{
    std::packaged_task<void()> task (std::forward<Load> (load));
    auto finished = task.get_future();
    // The load runs on its own thread so this thread can time it; on time-out the program aborts
    // without joining the worker.
    std::thread worker (std::move (task));
    if (finished.wait_for (std::chrono::duration<double> (seconds)) != std::future_status::ready)
    {
        std::fprintf (stderr, "Still loading after %g s, a hang: %s\n", seconds, what.substr (0, 200).c_str());
        std::abort();
    }
    worker.join();
}

// Every child of the next save that names a parameter holds exactly its live value, in range.
testing::AssertionResult savesLiveValuesInRange (Kelvo58AudioProcessor& p)
{
    const auto block = saveState (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    for (auto* child : xml->getChildIterator())
        if (auto* param = dynamic_cast<FlexyParameter*> (p.valueTreeState.getParameter (child->getStringAttribute ("id"))))
        {
            // A missing value attribute gives NaN, which fails every comparison below and so
            // counts as a failure.
            const double held = child->getDoubleAttribute ("value", std::nan ("")), live = param->value.load();
            // Tolerance is relative: for a live value of 48 the saved text may differ by at most
            // 4.9e-5.
            if (! (held >= param->range.start && held <= param->range.end && std::abs (held - live) <= 1e-6 * (1.0 + std::abs (live))))
                return testing::AssertionFailure() << param->paramID << " is " << live << ", saved " << child->getStringAttribute ("value");
        }
    return testing::AssertionSuccess();
}

bool playsFinite (Kelvo58AudioProcessor& p)
{
    // Four 256-sample blocks of a constant 0.5 per channel at 48 kHz; every output sample must be
    // finite.
    p.prepareToPlay (48000, 256);
    std::vector<std::vector<float>> audio (2, std::vector<float> (1024, 0.5f));
    runInBlocks (p, audio, 256);
    return std::all_of (audio.begin(), audio.end(), [] (auto& c) { return std::all_of (c.begin(), c.end(), [] (float x) { return std::isfinite (x); }); });
}

// Text the framework's XML reader hangs on (a processing instruction before text), reads past
// its end with (a broken character), or that its writer never produces. Placed in a valid
// state or settings file, each makes the whole unreadable.
const std::string hostileParts[] = {
    "<?x?>t", "<?x?> t ", "<?x y?>&amp;", "<a><?x?>t</a>", "<!--c-->t", "<!-- c -->", "<![CDATA[t]]>", "t",
    "<a n=\"\xfa", "<a n=\"4\xfa\"/>", "<a n=\"\xed\xa0\x80\"/>", "<a n=\"\xc0\xaf\"/>", "<a n=\"\xe2\x82\"/>", "\x80",
    "<a n=\"&e;\"/>", "<a n=\"&#x41;\"/>", "<a n=\"&#0;\"/>", "<a n=\"&#1114112;\"/>", "<a n=\"&AMP;\"/>",
    "<a n=\"&amp\"/>", "<a n=\"&#\"/>", "<a n=\"<\"/>", "<a n='1' n='2'/>", "<a n=\"0.\" base64:n=\"0.\"/>",
    "<a n=\"1\"m=\"2\"/>", "<a n=1/>", "<a></b>", "<?xml version=\"1.0\"?>",
};

std::string afterRootTag (std::string text, const char* root, const std::string& part)
{
    // The '>' is searched for from the root's name onward, so the XML declaration's '>' is skipped
    // and the part lands just inside the root's start tag.
    return text.insert (text.find ('>', text.find (root)) + 1, part);
}
} // namespace

TEST (SavedState, HostileTextIsRefusedWithinATimeLimit)
{
    Kelvo58AudioProcessor p;
    const auto before = values (p);
    // The root element and what follows it, without the XML declaration.
    const std::string state (stateXml), root = state.substr (state.find ("<Kelvo"));
    // Among these, 2 << 20 (2,097,152) spaces come before a valid state, and a DOCTYPE declares an
    // entity that stands in for drywet's 40.0.
    std::vector<std::string> texts { "<Kelvo58Quorvanta><?x?>t</Kelvo58Quorvanta>", "<Kelvo58Quorvanta><a n=\"\xfa", "<?x?>" + root,
                                     state + "t", state + "\xfa", std::string (2 << 20, ' ') + state,
                                     "<!DOCTYPE a [<!ENTITY e \"40.0\">]>" + juce::String (root).replace ("40.0", "&e;").toStdString() };
    for (const auto& part : hostileParts)
        texts.push_back (afterRootTag (state, "<Kelvo58Quorvanta", part));

    for (const auto& text : texts)
    {
        // The size passed is the text plus the 9 bytes of header and trailing zero.
        withinSeconds (10.0, text, [&] { p.setStateInformation (chunkOfBytes (text).getData(), (int) text.size() + 9); });
        EXPECT_EQ (values (p), before) << text.substr (0, 200);
    }
    // After every refusal, a valid chunk must still load and the processor must still play.
    const auto good = stateChunk (stateXml);
    p.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (p.drywetParam->value.load(), 40.0f);
    EXPECT_TRUE (playsFinite (p));
}

TEST (Settings, HostileFileIsDroppedWithinATimeLimit)
{
    const std::string sizes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"Width\" val=\"400.0\"/>\n"
                              "  <VALUE name=\"Height\" val=\"436.0\"/>\n</PROPERTIES>\n";
    // The framework reads the root tag from the first 8 KB alone, here ending mid-character.
    const auto tagEnd = sizes.find ("<PROPERTIES") + 11;
    // The inserted attribute puts 'é' at bytes 8191 and 8192, so the first 8192 bytes end between
    // its two bytes.
    const auto cut = std::string (sizes).insert (tagEnd, " a=\"" + std::string (8187 - tagEnd, 'x') + "\xc3\xa9\"");
    std::vector<std::string> files { "<PROPERTIES><?x?>t</PROPERTIES>", cut };
    for (const auto& part : hostileParts)
        files.push_back (afterRootTag (sizes, "<PROPERTIES", part));

    for (const auto& file : files)
    {
        IsolatedHome::settingsFile().getParentDirectory().createDirectory();
        IsolatedHome::settingsFile().replaceWithData (file.data(), file.size());
        std::unique_ptr<Kelvo58AudioProcessor> p;
        // Constructing the processor reads the settings file, so the construction is what gets
        // timed.
        withinSeconds (10.0, file, [&] { p = std::make_unique<Kelvo58AudioProcessor>(); });
        EXPECT_EQ (p->editorWidth.load(), 0.0f) << file.substr (0, 200);
        EXPECT_FALSE (IsolatedHome::settingsFile().existsAsFile()) << file.substr (0, 200);
        EXPECT_TRUE (playsFinite (*p));
    }
}

TEST (SavedState, SavedStateHoldsTheLiveValuesInRange)
{
    Kelvo58AudioProcessor p;
    // drywet starts at 0, its lowest value, so the clamped -74 below lands on the value already
    // there.
    const auto start = stateChunk (juce::String (stateXml).replace ("40.0", "0.0"));
    p.setStateInformation (start.getData(), (int) start.getSize());

    // Out of range clamps, also onto the value already there; text with no number, "false" and
    // "true" too, keeps the value like "nan"; a second child for a parameter counts as well.
    const auto loaded = stateChunk ("<Kelvo58Quorvanta><PARAM id=\"drywet\" value=\"-74\"/><PARAM id=\"pregain\" value=\"1e39\"/>"
                                    "<PARAM id=\"postgain\" value=\"abc\"/><PARAM id=\"p0\" value=\"false\"/><PARAM id=\"p1\" value=\"\"/>"
                                    "<PARAM id=\"synchOn\" value=\"true\"/><PARAM id=\"p1\" value=\"7\"/><PARAM id=\"mystery\" value=\"-74\"/>"
                                    "</Kelvo58Quorvanta>");
    p.setStateInformation (loaded.getData(), (int) loaded.getSize());
    // pregain 1e39 clamps to 48, postgain "abc" keeps -3, drywet -74 clamps to 0, p0 "false" keeps
    // 1, the first p1 "" keeps 0.25 and the second, 7, clamps to 1, and synchOn "true" keeps 1.
    EXPECT_EQ (values (p), (std::vector<float> { 48.0f, -3.0f, 0.0f, 1.0f, 1.0f, 1.0f }));
    EXPECT_TRUE (savesLiveValuesInRange (p));
    // The unknown child is written back exactly, out-of-range value included.
    EXPECT_TRUE (savedText (p).contains ("<PARAM id=\"mystery\" value=\"-74\"/>"));
}

TEST (SavedState, WhatEveryVersionAndTheFrameworkWroteStillLoads)
{
    // Every version so far saved through the same framework calls: one line as hosts store it,
    // the same laid out, references in an attribute kept for later, and a fresh instance's save.
    const auto marked = juce::String (stateXml).replace ("<PARAM id=\"p0\"", juce::CharPointer_UTF8 ("<PARAM n='&amp;&lt;&gt;&quot;&apos;&#233;\xc3\xa9&#10;' id=\"p0\""));
    // The same state as one line, as laid out by the framework's XML writer, and with the marked
    // attribute.
    for (const auto& text : { juce::String (stateXml), juce::parseXML (stateXml)->toString(), marked })
    {
        Kelvo58AudioProcessor p;
        const auto chunk = stateChunk (text);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (values (p), (std::vector<float> { 12.0f, -3.0f, 40.0f, 1.0f, 0.25f, 1.0f })) << text;
        // Saves from a temporary fresh instance; loading it must bring back every default.
        const auto fresh = saveState (*std::make_unique<Kelvo58AudioProcessor>());
        p.setStateInformation (fresh.getData(), (int) fresh.getSize());
        // Defaults in values() order: pregain -6, postgain 6, drywet 100, p0 0, p1 0.5, synchOn 0.
        EXPECT_EQ (values (p), (std::vector<float> { -6.0f, 6.0f, 100.0f, 0.0f, 0.5f, 0.0f }));
    }
}

TEST (SavedState, FuzzedChunksLeaveEveryValueInRange)
{
    Kelvo58AudioProcessor p;
    const auto seedBlock = stateChunk (stateXml);
    const std::string seed (static_cast<const char*> (seedBlock.getData()), seedBlock.getSize());
    const std::string constructs[] = { "<?x?>", "<?x?>t", "<!--", "-->", "<![CDATA[", "]]>", "&#", "&#x", "&e;", "\xfa", "\xc3", "<a>", "</a>",
                                       "<!DOCTYPE a [<!ENTITY e \"t\">]>", "\"", "/>", "t", "9e39", "-inf", "nan", "true", "-", "&#49;", "base64:" };
    std::mt19937 random (58);
    // Returns an index from 0 to n - 1; n is never 0 here, since chunks keep at least 9 bytes.
    auto below = [&random] (size_t n) { return std::uniform_int_distribution<size_t> (0, n - 1) (random); };

    withinSeconds (50.0, "fuzzed chunks", [&]
    {
        for (int i = 0; i < 4000; ++i)
        {
            // One to three flipped bits, cuts, inserted bytes or constructs, half of them just
            // inside a value, where a damaged number lands.
            auto chunk = seed;
            for (auto n = 1 + below (3); n > 0; --n)
            {
                // Looks for a value's opening quote from a random offset past the header; npos
                // when none follows it.
                const auto value = chunk.find ("value=\"", 8 + below (chunk.size() - 8));
                const auto at = below (2) == 0 && value != std::string::npos ? value + 7 : 8 + below (chunk.size() - 8);
                switch (below (4))
                {
                    case 0: chunk[at] = (char) (chunk[at] ^ (1 << below (8))); break;
                    // Cuts the chunk but keeps at least 9 bytes, so the length field may then
                    // exceed the bytes present.
                    case 1: chunk.resize (std::max<size_t> (at, 9)); break;
                    case 2: chunk.insert (at, 1, (char) below (256)); break;
                    default: chunk.insert (at, constructs[below (std::size (constructs))]); break;
                }
            }
            p.setStateInformation (chunk.data(), (int) chunk.size());
            // ASSERT stops the loop at the first chunk that leaves a saved value out of range or
            // different from its live value, and reports its index.
            ASSERT_TRUE (savesLiveValuesInRange (p)) << i;
        }
    });
    // The seed is the unchanged stateXml chunk, so drywet goes back to 40 whatever the fuzzing
    // left.
    p.setStateInformation (seed.data(), (int) seed.size());
    EXPECT_EQ (p.drywetParam->value.load(), 40.0f);
    EXPECT_TRUE (playsFinite (p));
}
