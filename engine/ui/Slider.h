#pragma once
// A slider: a value kept within minValue..maxValue (whole numbers only if
// asked), reporting each change of the value to its listeners.
#include "engine/scene/Component.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

class Slider : public Component {
public:
    static constexpr const char* TYPE_NAME = "Slider";
    static void Declare(ComponentDeclaration<Slider>& d);

    float Value() const { return m_Value; }
    // Clamps (and rounds for whole numbers); listeners hear of the new value
    // if it differs from the old one.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float MinValue() const { return m_MinValue; }
    void SetMinValue(float value);
    float MaxValue() const { return m_MaxValue; }
    void SetMaxValue(float value);
    bool WholeNumbers() const { return m_WholeNumbers; }
    void SetWholeNumbers(bool whole);
    // The value as a fraction of the range, 0 for an empty range.
    float NormalizedValue() const;

    UIEvent<float> onValueChanged{"Slider.onValueChanged"};

private:
    float Constrain(float value) const;
    void Apply(float value, bool notify);

    float m_MinValue = 0.0f;
    float m_MaxValue = 1.0f;
    bool m_WholeNumbers = false;
    float m_Value = 0.0f;
};

} // namespace Engine
