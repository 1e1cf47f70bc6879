#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

/**
    The registry of named UI methods that view descriptions refer to ("OnClick", "OnChange",
    "OnEnter"). Keyed by the 64-bit hash of the name; used on the message thread only.

    The argument is fixed by the caller: a button or menu item passes its ViewComponent*, a
    text input a juce::String* holding its text, a combo box change its ComboBoxExt*.
*/
class MethodRepo
{
public:
    using Method = std::function<void (void*)>;

    /** Registers the built-in methods. */
    static void Intialize();

    /** Stores `method` under `name`, replacing an earlier one. */
    static void AddMethod (const juce::String& name, Method method);

    /** The method registered under `name`, or under its part before the first "~";
        an empty function when there is none. */
    static Method FindMethod (const juce::String& name);

    /** A click method that does nothing beyond the button's own side effects. */
    static void ViewClose (void*);

private:
    MethodRepo() = delete;

    static std::map<size_t, Method> methodMap;
};
