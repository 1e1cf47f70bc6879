/*
 * Keeps one process-wide table of key=value strings read from a file. getInstance() creates the
 * reader on first use. parseFile() reads the file through TextFile and passes each line to
 * parseLine(), and getValue() looks keys up afterwards. A lookup made before parseFile(), or after
 * deleteInstance(), finds an empty table and returns the empty string.
 */
#include "Logic/Config/ConfigReader.h"

#include "Logic/Config/TextFile.h"

std::unique_ptr<ConfigReader> ConfigReader::instance;

ConfigReader::~ConfigReader()
{
    values.clear();
}

ConfigReader* ConfigReader::getInstance()
{
    if (instance == nullptr)
        instance = std::make_unique<ConfigReader>();

    return instance.get();
}

void ConfigReader::deleteInstance()
{
    instance.reset();
}

void ConfigReader::parseFile (const juce::String& path)
{
    // A relative or empty path must not resolve against the host's working folder.
    if (! juce::File::isAbsolutePath (path))
    {
        juce::Logger::outputDebugString ("Unable to find default Config file");
        return;
    }

    juce::String text;

    switch (TextFile::read (juce::File (path), text))
    {
        case TextFile::Result::missing:
            juce::Logger::outputDebugString ("Unable to find default Config file");
            return;

        case TextFile::Result::unreadable:
            juce::Logger::outputDebugString ("Found the config file but cannot Open it");
            return;

        case TextFile::Result::notUtf8:
            juce::Logger::outputDebugString ("Config file " + path + " is not UTF-8 text, ignored");
            return;

        case TextFile::Result::ok:
            break;
    }

    for (const auto& line : TextFile::splitLines (text))
        parseLine (line);
}

void ConfigReader::parseLine (const juce::String& line)
{
    // "#" marks a comment anywhere on the line, so a value holding "#" is dropped as well.
    if (line.containsChar ('#'))
        return;

    const auto equals = line.indexOfChar ('=');

    if (equals < 0)
        return;

    // The split is at the first "=", so "a=b=c" gives the key "a" and the value "b=c".
    const auto key = line.substring (0, equals);
    const auto value = line.substring (equals + 1);

    // Lines such as "=x" or "x=" set nothing, so any earlier value for that key stays.
    if (key.isEmpty() || value.isEmpty())
        return;

    values.set (key, value);
}

void ConfigReader::getValue (const juce::String& key, juce::String& value)
{
    // getReference() adds an empty entry for a key that is not in the table, so looking up an
    // unknown key adds it to the table; the caller still gets the empty string.
    value = values.getReference (key);
}

juce::String ConfigReader::getValue (const juce::String& key)
{
    juce::String value;
    getValue (key, value);
    return value;
}
