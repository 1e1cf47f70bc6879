#include "Reliability.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Reliability
{
void record (const juce::String& fault, int tries, const juce::String& held, int lost)
{
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto test = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() : juce::String();

    std::printf ("RELIABILITY fault=\"%s\" tries=%d held=\"%s\" lost=%d\n", fault.toRawUTF8(), tries, held.toRawUTF8(), lost);
    std::fflush (stdout);

#ifdef QUORVIA_TEST_OUTPUT_DIR
    juce::DynamicObject::Ptr row (new juce::DynamicObject());
    row->setProperty ("test", test);
    row->setProperty ("fault", fault);
    row->setProperty ("tries", tries);
    row->setProperty ("held", held);
    row->setProperty ("lost", lost);

    const auto folder = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("reliability");
    folder.createDirectory();

    // Tests run side by side in several processes: one appending write per record keeps
    // the lines whole.
    const auto line = juce::JSON::toString (juce::var (row.get()), true) + "\n";
    const auto fd = ::open (folder.getChildFile ("records.jsonl").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    if (fd >= 0)
    {
        juce::ignoreUnused (::write (fd, line.toRawUTF8(), line.getNumBytesAsUTF8()));
        ::close (fd);
    }
#endif
}
} // namespace Reliability
