#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <utility>
#include <vector>

/*
    What MinGW-w64's UI Automation headers leave out: the two pattern interfaces and the control
    types read here, as Windows' UIAutomationCore.h declares them.
*/
struct IInvokeProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

struct IValueProvider : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetValue (LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value (BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly (BOOL* isReadOnly) = 0;
};

__CRT_UUID_DECL (IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2)
__CRT_UUID_DECL (IValueProvider,  0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a)

namespace UiaControlType
{
    constexpr long button = 50000;
    constexpr long group  = 50026;
    constexpr long window = 50032;
}

//==============================================================================
/** Holds one reference to a COM object and releases it when it goes. */
template <typename Interface>
class ComReference
{
public:
    ComReference() = default;
    ComReference (const ComReference& other) : object (other.object)  { if (object != nullptr) object->AddRef(); }
    ComReference (ComReference&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    ComReference& operator= (ComReference other) noexcept              { std::swap (object, other.object); return *this; }
    ~ComReference()                                                    { if (object != nullptr) object->Release(); }

    /** The reference that `source` gives for this interface, or none. */
    static ComReference queriedFrom (IUnknown* source)
    {
        ComReference reference;

        if (source != nullptr)
            source->QueryInterface (__uuidof (Interface), reinterpret_cast<void**> (&reference.object));

        return reference;
    }

    Interface* get() const          { return object; }
    Interface* operator->() const   { return object; }
    Interface** receive()           { *this = {}; return &object; }

private:
    Interface* object = nullptr;
};

//==============================================================================
/**
    One element of a UI Automation provider's tree, read in-process through the interfaces that
    UI Automation itself calls, IRawElementProviderSimple and IRawElementProviderFragment, as it
    does to answer Narrator or NVDA. A read that the provider refuses gives a text saying so,
    which then differs from what was expected.
*/
class UiaProviderElement
{
public:
    UiaProviderElement() = default;

    explicit UiaProviderElement (IUnknown* provider)
        : simple (ComReference<IRawElementProviderSimple>::queriedFrom (provider)),
          fragment (ComReference<IRawElementProviderFragment>::queriedFrom (provider))
    {
    }

    bool exists() const                      { return simple.get() != nullptr && fragment.get() != nullptr; }

    juce::String getName() const             { return readString (UIA_NamePropertyId); }
    juce::String getFullDescription() const  { return readString (UIA_FullDescriptionPropertyId); }

    bool hasKeyboardFocus() const
    {
        if (! exists())
            return false;

        VARIANT variant;
        VariantInit (&variant);
        const auto result = simple->GetPropertyValue (UIA_HasKeyboardFocusPropertyId, &variant);
        const auto focused = SUCCEEDED (result) && variant.vt == VT_BOOL && variant.boolVal == VARIANT_TRUE;
        VariantClear (&variant);
        return focused;
    }

    long getControlType() const
    {
        if (! exists())
            return 0;

        VARIANT variant;
        VariantInit (&variant);
        const auto result = simple->GetPropertyValue (UIA_ControlTypePropertyId, &variant);
        const auto controlType = SUCCEEDED (result) && variant.vt == VT_I4 ? variant.lVal : 0L;
        VariantClear (&variant);
        return controlType;
    }

    bool hasPattern (PATTERNID pattern) const   { return getPattern (pattern).get() != nullptr; }

    /** The Value pattern's value. */
    juce::String getValue() const
    {
        const auto pattern = getPattern (UIA_ValuePatternId);
        const auto valueProvider = ComReference<IValueProvider>::queriedFrom (pattern.get());

        if (valueProvider.get() == nullptr)
            return "(no Value pattern)";

        BSTR value = nullptr;

        if (FAILED (valueProvider->get_Value (&value)))
            return "(IValueProvider::get_Value failed)";

        const juce::String text (value != nullptr ? value : L"");
        SysFreeString (value);
        return text;
    }

    /** Presses the element through its Invoke pattern; false if it has none or refuses. */
    bool invoke() const
    {
        const auto pattern = getPattern (UIA_InvokePatternId);
        const auto invokeProvider = ComReference<IInvokeProvider>::queriedFrom (pattern.get());

        return invokeProvider.get() != nullptr && SUCCEEDED (invokeProvider->Invoke());
    }

    UiaProviderElement navigate (NavigateDirection direction) const
    {
        ComReference<IRawElementProviderFragment> next;

        if (! exists() || FAILED (fragment->Navigate (direction, next.receive())))
            return {};

        return UiaProviderElement (next.get());
    }

    /** The children, first to last, as UI Automation walks them. */
    std::vector<UiaProviderElement> getChildren() const
    {
        // A provider whose siblings led round in a circle would keep a walk going for ever.
        constexpr size_t mostChildren = 64;
        std::vector<UiaProviderElement> children;

        for (auto child = navigate (NavigateDirection_FirstChild);
             child.exists() && children.size() < mostChildren;
             child = child.navigate (NavigateDirection_NextSibling))
        {
            children.push_back (child);
        }

        return children;
    }

    /** True if both are the same COM object, which UI Automation tells by its IUnknown. */
    bool isSameElementAs (const UiaProviderElement& other) const
    {
        const auto mine = ComReference<IUnknown>::queriedFrom (simple.get());
        const auto theirs = ComReference<IUnknown>::queriedFrom (other.simple.get());
        return mine.get() != nullptr && mine.get() == theirs.get();
    }

private:
    juce::String readString (PROPERTYID property) const
    {
        if (! exists())
            return "(no element)";

        VARIANT variant;
        VariantInit (&variant);

        if (FAILED (simple->GetPropertyValue (property, &variant)))
            return "(GetPropertyValue failed for property " + juce::String (property) + ")";

        juce::String text;

        if (variant.vt == VT_BSTR && variant.bstrVal != nullptr)
            text = juce::String (variant.bstrVal);
        else if (variant.vt != VT_EMPTY && variant.vt != VT_BSTR)
            text = "(property " + juce::String (property) + " is not a string)";

        VariantClear (&variant);
        return text;
    }

    ComReference<IUnknown> getPattern (PATTERNID pattern) const
    {
        ComReference<IUnknown> provider;

        if (! exists() || FAILED (simple->GetPatternProvider (pattern, provider.receive())))
            return {};

        return provider;
    }

    ComReference<IRawElementProviderSimple> simple;
    ComReference<IRawElementProviderFragment> fragment;
};
