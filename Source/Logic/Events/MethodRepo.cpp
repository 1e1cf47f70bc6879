/*
 * Maps the hash of a method's name to a callable. Intialize() registers "ViewClose", and
 * FindMethod() looks a name up by its part before any "~".
 */
#include "Logic/Events/MethodRepo.h"

std::map<size_t, MethodRepo::Method> MethodRepo::methodMap;

void MethodRepo::Intialize()
{
    AddMethod ("ViewClose", ViewClose);
}

void MethodRepo::AddMethod (const juce::String& name, Method method)
{
    methodMap[name.hash()] = std::move (method);
}

MethodRepo::Method MethodRepo::FindMethod (const juce::String& name)
{
    const auto key = name.containsChar ('~') ? name.upToFirstOccurrenceOf ("~", false, false) : name;
    return methodMap[key.hash()];
}

void MethodRepo::ViewClose (void*)
{
}
