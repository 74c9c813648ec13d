// One long run through the window: back and forth over the demo folder and
// every hostile file, the check box toggled at each end, a thousand times.
// The resident memory after the last round may not exceed that after the
// first by more than allocator noise; the sanitizer build runs the same
// rounds for LeakSanitizer to check at exit.

#include "FormFixture.h"
#include "HostileFiles.h"
#include "RunProgram.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;  // ASan keeps freed memory in quarantine: RSS says nothing
#else
constexpr bool Sanitized = false;
#endif

constexpr int Rounds = 1000;
constexpr long MaxGrowthBytes = 2L << 20;

// The resident memory once the allocator has given back what is free in all
// of its arenas: the threads of a run allocate in arenas of their own, and
// how many there are and how much free memory each keeps depends on how
// the threads overlapped, which the machine's load decides. What is still
// in use stays resident.
long ResidentBytes()
{
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(LongRun, a_thousand_rounds_over_the_demo_and_hostile_files_keep_memory_flat)
{
    Viewer viewer;
    const ProgramResult demo = RunProgram(DEMO_TOOL, {viewer.Folders.Images});
    ASSERT_EQ(demo.status, 0) << demo.err;
    for (const HostileFile& file : HostileFiles())
        viewer.Folders.Write(file.name, file.bytes);
    TForm1& form = viewer.Open();
    int count = viewer.FileList().Count();
    auto* next = static_cast<QAbstractButton*>(form.SpeedButton2->Widget());
    auto* previous = static_cast<QAbstractButton*>(form.SpeedButton1->Widget());
    auto* checkBox = static_cast<QCheckBox*>(form.CheckBox1->Widget());

    // One round: to the last entry and back to the first, ticking the check
    // box at each end. Returns the number of failures reported.
    const auto click = [&form](QAbstractButton* control) {
        control->click();
        SettleDisplay(form);
    };
    const auto round = [&] {
        viewer.App.Failures.clear();
        for (int i = 1; i < count; ++i)
            click(next);
        click(checkBox);
        for (int i = 1; i < count; ++i)
            click(previous);
        click(checkBox);
        EXPECT_EQ(viewer.CurrentIndex(), 0);
        return viewer.App.Failures.size();
    };
    // The first round shows the demo's one large picture (1800 x 1300),
    // whose display takes longer than a frame: the window then handles
    // events until it is ready, and what that first wait sets up for good
    // (about 3 MiB) is there before memory is measured. Which display of the run
    // would wait first is otherwise up to the machine's load. The picture
    // then goes, since it alone would take most of the run's time, and the
    // next round drops it from the list when it comes to it.
    round();
    ASSERT_TRUE(std::filesystem::remove(viewer.Folders.Images + "png-larger-than-picture-area.png"));
    round();
    ASSERT_EQ(viewer.FileList().Count(), count - 1);
    count = viewer.FileList().Count();
    ASSERT_GT(count, int(HostileFiles().size()));

    const std::size_t failures = round();
    // Each hostile file fails going out and coming back (the ends once).
    EXPECT_GE(failures, HostileFiles().size() * 2 - 2);
    const long first = ResidentBytes();
    for (int i = 1; i < Rounds; ++i)
        ASSERT_EQ(round(), failures) << "round " << i + 1;
    const long last = ResidentBytes();
    EXPECT_EQ(viewer.FileList().Count(), count);

    std::printf("%d entries, %zu failures a round\n", count, failures);
    std::printf("resident memory after the first measured round: %ld KiB, after %d more: %ld KiB, growth %ld KiB\n",
                first / 1024, Rounds - 1, last / 1024, (last - first) / 1024);
    RecordProperty("rss_first_kib", std::to_string(first / 1024));
    RecordProperty("rss_last_kib", std::to_string(last / 1024));
    if (!Sanitized) {
        EXPECT_LT(last - first, MaxGrowthBytes);
    }
}
