#pragma once

#include "Logic/Factory/DescriptionKey.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <vector>

/**
    A creator's keys: each row names a description key, the kind of value it expects and the
    setter that applies it to what the creator is building (`Build`). Keys compare ignoring
    case, and the first row that matches wins.

    Properties are applied in the description's order, not the table's: where two keys write
    the same thing, the later one in the description wins.
*/
template <typename Build>
class KeyTable
{
public:
    using Setter = void (*) (Build&, const juce::var& value);

    struct Row
    {
        const char* name;
        DescriptionKey::Kind kind;
        Setter apply;
    };

    KeyTable (std::initializer_list<Row> tableRows)
        : rows (tableRows)
    {
    }

    /** The row of `key`, or null. */
    const Row* find (const juce::String& key) const
    {
        for (const auto& row : rows)
            if (key.equalsIgnoreCase (row.name))
                return &row;

        return nullptr;
    }

    /** Applies every property of `description` that has a row, in the description's order;
        `unknown` (name, value) gets every other property. */
    template <typename Unknown>
    void apply (Build& build, juce::DynamicObject& description, Unknown&& unknown) const
    {
        for (const auto& property : description.getProperties())
        {
            const auto key = property.name.toString();

            if (const auto* row = find (key))
                row->apply (build, property.value);
            else
                unknown (key, property.value);
        }
    }

    /** Applies every property of `description` that has a row; others are ignored. */
    void apply (Build& build, juce::DynamicObject& description) const
    {
        apply (build, description, [] (const juce::String&, const juce::var&) {});
    }

    /** The names and kinds of the rows, in table order. */
    std::vector<DescriptionKey> keys() const
    {
        std::vector<DescriptionKey> result;

        for (const auto& row : rows)
            result.push_back ({ row.name, row.kind });

        return result;
    }

private:
    std::vector<Row> rows;
};
