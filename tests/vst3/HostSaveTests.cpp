// Saving into host streams that take a chunk in pieces or stop taking it part way, and loading
// what such a stream kept: the host must learn when a save or a load did not happen.
#include "ChunkText.h"
#include "ParameterValues.h"
#include "RawHost.h"

#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

using namespace rawhost;

namespace
{
// Takes at most `piece` bytes a write and `room` in all, then nothing, or an error; its count
// may be missing or untrue. Offers its size to a reader while `sizeable`.
struct HostStream : MemoryStream, ISizeableStream
{
    enum class Count { exact, unset, zero, beyond } count = Count::exact;
    int64 piece = std::numeric_limits<int32>::max(), room = std::numeric_limits<int32>::max();
    bool failsWhenFull = false, sizeable = true;

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        const auto n = (int32) std::min<int64> ({ numBytes, piece, room - getSize() });
        if (n <= 0 && failsWhenFull)
            return kResultFalse;
        MemoryStream::write (buffer, n, nullptr);
        if (numBytesWritten != nullptr && count != Count::unset)
            *numBytesWritten = count == Count::exact ? n : count == Count::zero ? 0 : numBytes + 1;
        return kResultOk;
    }
    std::vector<char> bytes() const { return { getData(), getData() + getSize() }; }

    tresult PLUGIN_API getStreamSize (int64& size) override { size = getSize(); return kResultOk; }
    tresult PLUGIN_API setStreamSize (int64) override { return kResultFalse; }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (! sizeable || ! FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            return MemoryStream::queryInterface (iid, obj);
        *obj = static_cast<ISizeableStream*> (this);
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return MemoryStream::addRef(); }
    uint32 PLUGIN_API release() override { return MemoryStream::release(); }
};
} // namespace

TEST (Vst3HostSaves, AChunkIsWrittenWholeOrTheSaveFails)
{
    Plugin source;
    Values sourceValues (source);
    sourceValues.set (0.12, true);
    const auto chunk = source.getState();
    ASSERT_GT (chunk.size(), 256u);

    // However little a stream takes at a time, or if it never says how much, it ends up with
    // the whole chunk, and a fresh instance loads it as it was.
    for (const int64 piece : { 1, 7, 100, 256, 0 })
    {
        HostStream stream;
        stream.piece = piece > 0 ? piece : stream.piece;
        stream.count = piece > 0 ? HostStream::Count::exact : HostStream::Count::unset;
        EXPECT_EQ (source.component->getState (&stream), kResultOk) << piece;
        EXPECT_TRUE (stream.bytes() == chunk) << piece << ": took " << stream.getSize() << " of " << chunk.size();

        Plugin fresh;
        EXPECT_EQ (fresh.setState (stream.bytes()), kResultOk) << piece;
        EXPECT_TRUE (same (Values (fresh).get(), sourceValues.get())) << piece;
    }

    // One that stops taking part way, answers with an error, or gives a count that cannot be
    // true holds no project: the save fails.
    for (const int64 room : { 0, 7, 100, 256 })
        for (const bool fails : { false, true })
        {
            HostStream full;
            full.room = room;
            full.failsWhenFull = fails;
            EXPECT_EQ (source.component->getState (&full), kResultFalse) << room << (fails ? " error" : "");
        }
    for (const auto count : { HostStream::Count::zero, HostStream::Count::beyond })
    {
        HostStream untrue;
        untrue.count = count;
        EXPECT_EQ (source.component->getState (&untrue), kResultFalse) << (count == HostStream::Count::zero ? "0" : "beyond");
    }
}

TEST (Vst3HostSaves, AChunkNothingIsTakenFromIsRefusedAndChangesNothing)
{
    Plugin source, target;
    Values sourceValues (source), targetValues (target);
    sourceValues.set (0.12, true);
    const auto saved = sourceValues.get();
    const auto chunk = source.getState();
    const auto textEnd = 8 + chunktext::xmlOf (chunk).size();

    targetValues.set (0.3, false);
    const auto current = targetValues.get();
    ASSERT_EQ (targetValues.ids.back(), target.parameter());
    for (size_t i = 0; i < saved.size(); ++i)
        ASSERT_FALSE (same ({ saved[i] }, { current[i] })) << "parameter " << i;

    // Cut inside the trailer, the values load and the host's bypass stays as it was.
    auto savedButBypass = saved;
    savedButBypass.back() = current.back();

    auto notOurs = chunk;
    notOurs[0] ^= 1;

    for (const bool sizeable : { true, false })
    {
        const auto path = sizeable ? "sizeable stream" : "stream without a size";
        const auto load = [&] (const std::vector<char>& bytes)
        {
            HostStream stream;
            stream.sizeable = sizeable;
            stream.MemoryStream::write (const_cast<char*> (bytes.data()), (int32) bytes.size(), nullptr);
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            const auto result = target.component->setState (&stream);
            stream.seek (0, IBStream::kIBSeekSet, nullptr);
            target.controller->setComponentState (&stream);
            return result;
        };

        // Every cut: within our own part it is refused and every value stays; within the
        // trailer the values load.
        std::vector<size_t> wrongAnswers, wrongValues;
        for (size_t cut = 0; cut < chunk.size(); ++cut)
        {
            const bool whole = cut >= textEnd;
            if (load ({ chunk.begin(), chunk.begin() + (long) cut }) != (whole ? kResultOk : kResultFalse))
                wrongAnswers.push_back (cut);
            if (! same (targetValues.get(), whole ? savedButBypass : current))
                wrongValues.push_back (cut);
            if (whole)
                targetValues.set (0.3, false);
        }
        const auto cuts = [&] (const std::vector<size_t>& c)
        { return std::to_string (c.size()) + " cuts of " + std::to_string (chunk.size()) + ", " + std::to_string (c.front()) + " to " + std::to_string (c.back()); };
        EXPECT_TRUE (wrongAnswers.empty()) << path << ", wrong answers: " << cuts (wrongAnswers);
        EXPECT_TRUE (wrongValues.empty()) << path << ", wrong values: " << cuts (wrongValues);

        // A chunk not ours leaves the host's bypass too, though its trailer is whole.
        EXPECT_EQ (load (notOurs), kResultFalse) << path;
        EXPECT_TRUE (same (targetValues.get(), current)) << path;

        EXPECT_EQ (load (chunk), kResultOk) << path;
        EXPECT_TRUE (same (targetValues.get(), saved)) << path;
        targetValues.set (0.3, false);
    }
}
