#pragma once

/**
    A key of a component description as a creator reads it: its name and the kind of value it
    expects. The creators' tables list these, so the view fuzzer writes the keys the factory
    really reads, with values of the kind each one expects.
*/
struct DescriptionKey
{
    enum class Kind
    {
        number,
        text,
        colour,
        flag,
        components,
        menu,
        gradient,
        icon,
        position
    };

    const char* name;
    Kind kind;
};
