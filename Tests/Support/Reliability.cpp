/*
 * Records one reliability row in three ways: as properties of the running gtest test, as a
 * RELIABILITY line on standard output, and, when QUORVIA_TEST_OUTPUT_DIR is defined at build time,
 * as one JSON line appended to reliability/records.jsonl under that folder. ms formats durations
 * for the held text.
 */
#include "Reliability.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace Reliability
{
void report (const juce::String& fault, int tries, const juce::String& held, int lost)
{
    testing::Test::RecordProperty ("reliability_fault", fault.toStdString());
    testing::Test::RecordProperty ("reliability_tries", tries);
    testing::Test::RecordProperty ("reliability_held", held.toStdString());
    testing::Test::RecordProperty ("reliability_lost", lost);

    std::cout << "RELIABILITY fault=\"" << fault << "\" tries=" << tries << " held=\"" << held << "\" lost=" << lost << std::endl;

#ifdef QUORVIA_TEST_OUTPUT_DIR
    // Null when no test is running; the row's test name is then empty.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();

    juce::DynamicObject::Ptr row (new juce::DynamicObject());
    row->setProperty ("test", info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() : juce::String());
    row->setProperty ("fault", fault);
    row->setProperty ("tries", tries);
    row->setProperty ("held", held);
    row->setProperty ("lost", lost);

    const auto folder = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("reliability");
    folder.createDirectory();

    // Tests run side by side in several processes: one appending write per row keeps the
    // lines whole.
    const auto line = juce::JSON::toString (juce::var (row.get()), true) + "\n";
    // O_APPEND puts every write at the file's current end; the 0644 mode applies only when the
    // file is created here.
    const auto fd = ::open (folder.getChildFile ("records.jsonl").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    // If the folder or file cannot be opened, the row is dropped without notice; the printed line
    // and the test properties remain.
    if (fd >= 0)
    {
        juce::ignoreUnused (::write (fd, line.toRawUTF8(), line.getNumBytesAsUTF8()));
        ::close (fd);
    }
#endif
}

// For example, ms (1500.0) gives "1500.0 ms".
juce::String ms (double milliseconds)
{
    return juce::String (milliseconds, 1) + " ms";
}
} // namespace Reliability
