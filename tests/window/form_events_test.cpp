// What the form layer tells the window besides clicks and keys: files and
// folders dropped on it, changes to the files it watches, and a tooltip on
// show that follows its control's hint.

#include "Drops.h"
#include "FileWatcher.h"
#include "FormFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// A form with a read-only name field above a picture area, as the main
// window has them, recording the files dropped on it.
struct DropForm {
    RecordingApplication App;
    TForm Form{App.Application};
    TEdit* Edit = Add<TEdit>(10, 10, 180, 25);
    TImage* Image = Add<TImage>(0, 50, 200, 100);
    std::vector<std::vector<std::string>> Drops;

    DropForm()
    {
        Edit->SetReadOnly(true);
        Form.SetDesignBounds(0, 0, 200, 150);
        Form.OnDropFiles = [this](const std::vector<std::string>& paths) { Drops.push_back(paths); };
        Form.Show();
    }

    template <class T>
    T* Add(int left, int top, int width, int height)
    {
        auto control = std::make_unique<T>(App.Application, Form.Widget());
        control->SetBounds(left, top, width, height);
        return static_cast<T*>(&Form.InsertControl(std::move(control)));
    }
};

QPoint Centre(const TControl& control)
{
    return control.Widget()->geometry().center();
}

} // namespace

TEST(DropFiles, files_dropped_anywhere_on_the_window_come_as_their_paths_bytes)
{
    DropForm form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Form.Widget()));
    const std::vector<std::string> paths = {"/pictures/a.png", "/pictures/caf\xE9.png", "/pictures/50% off/",
                                            "/pictures/sub folder"};
    QMimeData files;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.append(FileUrl(path));
    files.setUrls(urls);

    struct Case {
        const char* name;
        QPoint at;
    };
    const Case cases[] = {
        {"on the name field", Centre(*form.Edit)},
        {"on the picture area", Centre(*form.Image)},
        {"between the controls", {195, 40}},
    };
    for (const Case& c : cases) {
        form.Drops.clear();
        const DropOutcome outcome = DragAndDrop(form.Form, c.at, files);
        EXPECT_TRUE(outcome.dropped) << c.name;
        // Copied, so that the file manager never deletes what was dropped.
        EXPECT_EQ(outcome.action, Qt::CopyAction) << c.name;
        // Told once the drop is over.
        EXPECT_TRUE(form.Drops.empty()) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Drops, std::vector<std::vector<std::string>>{paths}) << c.name;
    }
    EXPECT_TRUE(form.App.Failures.empty());
}

TEST(DropFiles, only_local_files_are_taken_and_only_while_the_form_wants_them)
{
    DropForm form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Form.Widget()));
    const auto urls = [](QList<QUrl> list) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(list);
        return data;
    };
    auto text = std::make_unique<QMimeData>();
    text->setText("/pictures/a.png");

    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        std::vector<std::string> taken; // empty: the drop is refused
    };
    Case cases[] = {
        {"local files among others", urls({QUrl("https://example.org/a.png"), FileUrl("/p/b.png"),
                                           FileUrl("/p/c.png", "localhost"), FileUrl("/p/d.png", "elsewhere")}),
         {"/p/b.png", "/p/c.png"}},
        {"only a web address", urls({QUrl("https://example.org/a.png")}), {}},
        {"only a file on another host", urls({FileUrl("/p/d.png", "elsewhere")}), {}},
        {"text that names a file", std::move(text), {}},
    };
    for (Case& c : cases) {
        for (const TControl* control : {static_cast<const TControl*>(form.Edit), static_cast<const TControl*>(form.Image)}) {
            form.Drops.clear();
            const DropOutcome outcome = DragAndDrop(form.Form, Centre(*control), *c.data);
            QCoreApplication::processEvents();
            EXPECT_EQ(outcome.dropped, !c.taken.empty()) << c.name << " on " << control->Widget()->metaObject()->className();
            EXPECT_EQ(form.Drops, c.taken.empty() ? std::vector<std::vector<std::string>>{}
                                                  : std::vector<std::vector<std::string>>{c.taken})
                << c.name;
        }
    }
    // Nor while the form wants no files.
    form.Form.OnDropFiles = nullptr;
    const auto files = urls({FileUrl("/p/b.png")});
    for (const TControl* control : {static_cast<const TControl*>(form.Edit), static_cast<const TControl*>(form.Image)})
        EXPECT_FALSE(DragAndDrop(form.Form, Centre(*control), *files).entered);
}

// ---- the file watcher ----

namespace {

// A file watched in a folder of its own, recording what it held at each
// change told.
struct WatchedFile {
    RecordingApplication App;
    TempDir Dir;
    std::string Path;
    TFileWatcher Watcher{App.Application};
    std::vector<std::string> Told; // the file's text at each change, "(gone)" when it was not there

    explicit WatchedFile(const std::string& name = "picture.png", bool exists = true) : Path(Dir.Path() + name)
    {
        if (exists)
            Write(Path, "first");
        Watcher.OnChange = [this] { Told.push_back(Holds()); };
        Watcher.SetFiles({Path});
    }

    std::string Holds() const
    {
        std::ifstream in(Path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "(gone)";
    }

    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    // Waits for the `count`th change to be told.
    bool Await(std::size_t count)
    {
        return QTest::qWaitFor([&] { return Told.size() >= count; }, 10'000);
    }

    // Lets well over the quiet time pass, handling events.
    static void Quiet() { QTest::qWait(2 * TFileWatcher::kQuietMs); }
};

} // namespace

TEST(FileWatcher, a_change_is_told_once_the_file_has_been_quiet_and_the_file_is_watched_on)
{
    struct Case {
        const char* name;
        std::function<void(WatchedFile&)> change;
        std::string told; // what the file holds when the change is told
    };
    const Case cases[] = {
        {"rewritten in place", [](WatchedFile& f) { f.Write(f.Path, "second"); }, "second"},
        {"written slowly, in pieces",
         [](WatchedFile& f) {
             std::ofstream out(f.Path, std::ios::binary | std::ios::trunc);
             for (int piece = 0; piece < 10; ++piece) {
                 out << "piece" << piece << ";" << std::flush;
                 // Pauses shorter than the quiet time tell nothing.
                 QTest::qWait(TFileWatcher::kQuietMs / 10);
                 EXPECT_TRUE(f.Told.empty()) << "told after piece " << piece;
             }
         },
         "piece0;piece1;piece2;piece3;piece4;piece5;piece6;piece7;piece8;piece9;"},
        {"replaced by a rename",
         [](WatchedFile& f) {
             f.Write(f.Dir.Path() + ".picture.png.part", "renamed");
             std::filesystem::rename(f.Dir.Path() + ".picture.png.part", f.Path);
         },
         "renamed"},
        {"deleted", [](WatchedFile& f) { std::filesystem::remove(f.Path); }, "(gone)"},
        {"deleted and made anew",
         [](WatchedFile& f) {
             std::filesystem::remove(f.Path);
             QTest::qWait(TFileWatcher::kQuietMs / 10);
             f.Write(f.Path, "anew");
         },
         "anew"},
        {"moved away", [](WatchedFile& f) { std::filesystem::rename(f.Path, f.Dir.Path() + "elsewhere.png"); },
         "(gone)"},
        {"its mode changed", [](WatchedFile& f) { ::chmod(f.Path.c_str(), 0600); }, "first"},
    };
    for (const Case& c : cases) {
        WatchedFile file;
        c.change(file);
        ASSERT_TRUE(file.Await(1)) << c.name << ": not told";
        // The file is watched as it stands now: a change to it is told too.
        file.Write(file.Path, "after");
        ASSERT_TRUE(file.Await(2)) << c.name << ": the next change was not told";
        file.Quiet();
        EXPECT_EQ(file.Told, (std::vector<std::string>{c.told, "after"})) << c.name;
        EXPECT_TRUE(file.App.Failures.empty()) << c.name;
    }
}

TEST(FileWatcher, reading_the_file_and_changes_to_other_files_tell_nothing)
{
    WatchedFile file;
    WatchedFile::Write(file.Dir.Path() + "other.png", "other");
    std::filesystem::rename(file.Dir.Path() + "other.png", file.Dir.Path() + "moved.png");
    std::filesystem::remove(file.Dir.Path() + "moved.png");
    file.Dir.MakeFolder("sub");
    EXPECT_EQ(file.Holds(), "first");
    file.Quiet();
    EXPECT_TRUE(file.Told.empty());
}

TEST(FileWatcher, a_file_not_there_yet_is_told_when_it_comes_whatever_its_name)
{
    for (const char* name : {"later.png", "caf\xE9 \xFF.png"}) {
        WatchedFile file(name, false);
        file.Quiet();
        EXPECT_TRUE(file.Told.empty()) << name;
        file.Write(file.Path, "here");
        ASSERT_TRUE(file.Await(1)) << name;
        file.Write(file.Path, "changed");
        ASSERT_TRUE(file.Await(2)) << name;
        EXPECT_EQ(file.Told, (std::vector<std::string>{"here", "changed"})) << name;
    }
}

TEST(FileWatcher, another_list_drops_a_waiting_change_and_the_same_list_keeps_it)
{
    WatchedFile file;
    const std::string other = file.Dir.Path() + "other.png";
    WatchedFile::Write(other, "other");

    // The same list again: the change under way is told.
    file.Write(file.Path, "second");
    QTest::qWait(TFileWatcher::kQuietMs / 10);
    file.Watcher.SetFiles({file.Path});
    ASSERT_TRUE(file.Await(1));

    // Another list: the waiting change is dropped, the new file watched.
    file.Write(file.Path, "third");
    QTest::qWait(TFileWatcher::kQuietMs / 10);
    file.Watcher.SetFiles({other});
    file.Quiet();
    EXPECT_EQ(file.Told.size(), 1u);
    WatchedFile::Write(other, "changed");
    ASSERT_TRUE(file.Await(2));

    // No files: nothing is told.
    file.Watcher.SetFiles({});
    WatchedFile::Write(other, "again");
    file.Write(file.Path, "again");
    file.Quiet();
    EXPECT_EQ(file.Told.size(), 2u);
}

// ---- the tooltip of a control ----

TEST(Hints, a_tooltip_on_show_follows_its_hint_and_no_other_control_takes_it)
{
    DropForm form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Form.Widget()));
    form.Edit->SetHint("a.png\n1 of 5");
    form.Image->SetHint("the picture");

    // Rested on, the field shows its tooltip.
    QWidget* field = form.Edit->Widget();
    const QPoint centre = field->rect().center();
    QHelpEvent rest(QEvent::ToolTip, centre, field->mapToGlobal(centre));
    QApplication::sendEvent(field, &rest);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "a.png\n1 of 5");

    // Each step changes it where it stands.
    for (const char* hint : {"b.png\n2 of 5", "c.png\n3 of 5\n4 \u00D7 2 pixels"}) {
        form.Edit->SetHint(hint);
        EXPECT_TRUE(QToolTip::isVisible()) << hint;
        EXPECT_EQ(QToolTip::text().toStdString(), hint);
    }
    // Another control's new hint leaves it be.
    form.Image->SetHint("another picture");
    EXPECT_EQ(QToolTip::text().toStdString(), "c.png\n3 of 5\n4 \u00D7 2 pixels");

    // Gone, it stays gone: a new hint shows only when asked for.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    form.Edit->SetHint("d.png\n4 of 5");
    EXPECT_FALSE(QToolTip::isVisible());

    // Shown again, an empty hint takes it away.
    QApplication::sendEvent(field, &rest);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), "d.png\n4 of 5");
    form.Edit->SetHint("");
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}
