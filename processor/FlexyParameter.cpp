/*
 * A float parameter that keeps its plain value in an atomic and maps it to and from the host's
 * 0..1 position through its NormalisableRange. Text in and out goes through the two functions
 * given at construction, or through defaults built here when none are given. The default display
 * uses as many decimals as the range's interval needs, and the default parser reads typed text
 * through typedNumberAtStartOf. A NaN position or parsed value never replaces the value: setValue
 * keeps it, and getText and getValueForText fall back to the current one. Each setValue ends in
 * valueChanged, which is empty here.
 */
#include "FlexyParameter.h"

#include "NumberText.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
juce::String firstCharacters (const juce::String& text, int maximumStringLength)
{
    // juce::String counts code points, so a cut never splits a character.
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}
} // namespace

// Range with interval 0.01 and skew 1, no label, generic category and default text functions, so
// values show with 2 decimal places.
FlexyParameter::FlexyParameter (juce::String parameterID, juce::String constructionName,
                                float minValue, float maxValue, float defaultValueToUse)
    : FlexyParameter (parameterID, constructionName,
                      juce::NormalisableRange<float> (minValue, maxValue, 0.01f, 1.0f),
                      defaultValueToUse, {}, juce::AudioProcessorParameter::genericParameter,
                      {}, {})
{
}

FlexyParameter::FlexyParameter (const juce::String& parameterID,
                                const juce::String& constructionName,
                                juce::NormalisableRange<float> rangeToUse,
                                float defaultValueToUse,
                                const juce::String& labelToUse,
                                juce::AudioProcessorParameter::Category categoryToUse,
                                std::function<juce::String (float, int)> stringFromValueToUse,
                                std::function<float (const juce::String&)> valueFromStringToUse)
    : juce::RangedAudioParameter (juce::ParameterID { parameterID, 0 }, constructionName,
                                  juce::AudioProcessorParameterWithIDAttributes()
                                      .withLabel (labelToUse)
                                      .withCategory (categoryToUse)),
      range (rangeToUse),
      value (defaultValueToUse),
      defaultValue (defaultValueToUse),
      stringFromValue (std::move (stringFromValueToUse)),
      valueFromString (std::move (valueFromStringToUse))
{
    if (! stringFromValue)
    {
        // Worked out once here and captured by value, so the display keeps these places for the
        // parameter's lifetime.
        decimalPlaces = decimalPlacesForInterval (range.interval);
        stringFromValue = [places = decimalPlaces] (float v, int maximumStringLength)
        {
            return firstCharacters (juce::String (v, places), maximumStringLength);
        };
    }

    if (! valueFromString)
    {
        // Used only when no parser was given; the result is still in plain units, and
        // getValueForText normalises it.
        valueFromString = [] (const juce::String& text)
        {
            // Text with no number reads as 0, as it always has; a number beyond float range
            // as the infinity it points at, which the range then clamps.
            const double number = typedNumberAtStartOf (text).value_or (0.0);
            // Narrowing such a double to float would be undefined, so "1e40" becomes +infinity and
            // "-1e40" becomes -infinity.
            if (std::abs (number) > static_cast<double> (std::numeric_limits<float>::max()))
                return number > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            return static_cast<float> (number);
        };
    }

    displayName = constructionName;
    automatable = true;
}

FlexyParameter::~FlexyParameter() = default;

// Examples: interval 0.25 gives 2, interval 0.5 gives 1, and a whole interval such as 1 gives 0.
// An interval of 0 means a continuous range, which gets 7 places.
int FlexyParameter::decimalPlacesForInterval (float interval) noexcept
{
    if (interval == 0.0f)
        return 7;

    const float fraction = std::abs (interval - std::floor (interval));
    if (fraction < std::numeric_limits<float>::min()
        || fraction <= fraction * std::numeric_limits<float>::epsilon())
        return 0;

    // Rounding to seven decimals removes float noise. For example, 0.01f is 100000.002... times
    // 1e7, which rounds to 100000; the loop strips 5 zeros, leaving 7 - 5 = 2 places.
    auto scaled = static_cast<int64_t> (std::llround (static_cast<double> (interval) * 1.0e7));
    if (scaled < 0)
        scaled = -scaled;

    int places = 7;
    // The check on places stops the loop when scaled reaches 0, which happens for an interval
    // below 5e-8.
    while (scaled % 10 == 0 && places > 0)
    {
        scaled /= 10;
        --places;
    }
    return places;
}

float FlexyParameter::getValue() const
{
    // The stored value is in plain units, so each read normalises it through the range.
    return convertTo0to1 (value.load());
}

void FlexyParameter::setValue (float newValue)
{
    // NaN carries no position: the value stays where it was. Infinities clamp to the ends.
    if (! std::isnan (newValue))
        value.store (convertFrom0to1 (newValue));
    // This is called even when a NaN left the value unchanged, so the notification always follows
    // a set.
    valueChanged (value.load());
}

float FlexyParameter::getDefaultValue() const
{
    return convertTo0to1 (defaultValue);
}

juce::String FlexyParameter::getName (int maximumStringLength) const
{
    if (maximumStringLength <= 0)
        return {};
    return displayName.substring (0, maximumStringLength);
}

int FlexyParameter::getNumSteps() const
{
    // Hosts treat every parameter as continuous, whatever its grid.
    return std::numeric_limits<int>::max();
}

juce::String FlexyParameter::getText (float normalisedValue, int maximumStringLength) const
{
    // A NaN position shows the current value instead of text for NaN.
    const float shown = std::isnan (normalisedValue) ? value.load() : convertFrom0to1 (normalisedValue);
    return stringFromValue (shown, maximumStringLength);
}

float FlexyParameter::getValueForText (const juce::String& text) const
{
    // Text such as "nan" names no value; answer with the current one rather than NaN.
    const float parsed = valueFromString (text);
    return std::isnan (parsed) ? getValue() : convertTo0to1 (parsed);
}

bool FlexyParameter::isAutomatable() const
{
    return automatable;
}

const juce::NormalisableRange<float>& FlexyParameter::getNormalisableRange() const
{
    return range;
}

void FlexyParameter::valueChanged (float) {}
