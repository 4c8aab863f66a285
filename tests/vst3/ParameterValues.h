#pragma once

// Every parameter of a plug-in as its controller holds them, set off their defaults and read back.

#include "RawHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rawhost
{
struct Values
{
    explicit Values (Plugin& p) : plugin (p)
    {
        for (int32 i = 0; i < p.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            p.controller->getParameterInfo (i, info);
            ids.push_back (info.id);
        }
    }

    // Every parameter off its default; the last is the host's bypass.
    void set (double base, bool bypassed)
    {
        for (size_t i = 0; i + 1 < ids.size(); ++i)
            plugin.controller->setParamNormalized (ids[i], base + 0.1 * (double) i);
        plugin.controller->setParamNormalized (ids.back(), bypassed ? 1.0 : 0.0);
    }

    std::vector<double> get() const
    {
        std::vector<double> values;
        for (auto id : ids)
            values.push_back (plugin.controller->getParamNormalized (id));
        return values;
    }

    Plugin& plugin;
    std::vector<Vst::ParamID> ids;
};

// Equal as the parameters hold them: a load gives back each value as a float on its grid.
inline ::testing::AssertionResult same (const std::vector<double>& a, const std::vector<double>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (i >= b.size() || std::abs (a[i] - b[i]) > 1.0e-6)
            return ::testing::AssertionFailure() << "parameter " << i << ": " << a[i] << " and " << (i < b.size() ? b[i] : -1.0);
    return a.size() == b.size() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "counts differ";
}
} // namespace rawhost
