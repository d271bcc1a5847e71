// When an entry is complete, from sequences of events on real files, with the
// time driven by the test: no sleep, no watcher.
#include "platform/arrivals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/file_descriptor.hpp"
#include "tests/support/files.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = Arrivals::Clock;
using test_support::write_file;

// What Arrivals decides, each with the test's time in milliseconds: "a.srt@0"
// handed over at once, "d/@0" a directory, "-a.srt@10" withdrawn.
class Log : public ArrivalQueue {
public:
    // Judges by the ending of the name alone, so a folder named like a text file would be refused
    // as well.
    bool wants(const std::string& name, bool) const override { return !name.ends_with(".txt"); }
    // The slash tells a folder from a file in the expected lists, and the time is the one of the
    // step being run.
    void push(const std::string& name, bool is_directory) override {
        entries.push_back(name + (is_directory ? "/" : "") + "@" + std::to_string(elapsed_ms));
    }
    // Written down even when the name was never pushed: a file deleted while still awaited gives
    // "-a.srt@0" with no entry before it.
    void withdraw(const std::string& name) override {
        entries.push_back("-" + name + "@" + std::to_string(elapsed_ms));
    }

    // Moved forward by the Scenario before it asks for settled files, so that what they cause
    // carries the new time.
    long long elapsed_ms = 0;
    // Compared whole and in order, so an extra, missing or early entry fails the case.
    std::vector<std::string> entries;
};

// One line of a case's script. Only what is used for each kind of step: event is read for
// Do::event, ms for Do::later, and the name is ignored by later, rescan and sweep.
struct Step {
    enum class Do {
        event,        // Arrivals is told `event` about `name`
        later,        // `ms` pass, then the settled files are handed over
        make,         // `name` is written by someone unseen (a new file, or rewritten)
        make_folder,  // `name` is made a folder
        make_fifo,    // `name` is made a FIFO
        touch,        // `name`'s modification time moves back an hour
        remove,       // `name` is removed
        hold_open,    // the test opens `name` for writing, and keeps it open...
        let_go,       // ...until this
        rescan,       // notices were lost
        sweep,        // a walk of the folder (--rescan)
        again,        // `name` is asked again (its handling failed by the server's fault)
    } what;
    std::string name;
    EntryEvent event = EntryEvent::created;
    int ms = 0;
};

// These three fill the fields by position, in the order what, name, event, ms; changing the order
// in Step changes their meaning.
Step on(EntryEvent event, std::string name) { return {Step::Do::event, std::move(name), event}; }
Step later(int ms) { return {Step::Do::later, {}, {}, ms}; }
Step step(Step::Do what, std::string name = {}) { return {what, std::move(name)}; }

struct Before {  // a regular file there before watching, modified that long ago
    std::string name;
    // With 0 the file has just been modified, and when existing files are taken it must first be
    // left alone for 2 s.
    int seconds_ago;
};

// The fields with defaults come last, so most rows leave them out. A row that needs a later one,
// such as settle, has to write those before it too, if only as {} and left_alone.
struct Case {
    const char* rule;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    std::vector<Before> before = {};
    ExistingFiles existing = ExistingFiles::left_alone;
    // Concerns files closed after writing: with 0 they go at once. The 2 s wait of files that were
    // never seen written applies even then.
    std::chrono::milliseconds settle = 0ms;
};

using enum EntryEvent;
using D = Step::Do;

// The pair later(1999), later(1) pins a wait to the millisecond, as a hand-over too early would be
// marked with another time. In the row of the unseen writer, the file is created at 0 and
// rewritten at 1000 without an event. The look at 2000 finds it changed and starts a new wait, so
// 3999 gives nothing and 4000 hands it over. In the row with two openings, the first close at 5000
// leaves one reader; the second, at 8000, starts the 2 s that end at 10000.
const Case kCases[] = {
    {"closed after writing: at once",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(opened, "a.srt"), on(closed_after_writing, "a.srt")},
     {"a.srt@0"}},
    {"created and never written (a hard link): once left alone for 2 s",
     {step(D::make, "a.srt"), on(created, "a.srt"), later(1999), later(1)},
     {"a.srt@2000"}},
    {"opened and not written: 2 s after its last close, never while open",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(opened, "a.srt"), on(opened, "a.srt"), later(5000),
      on(closed_unwritten, "a.srt"), later(3000), on(closed_unwritten, "a.srt"), later(1999), later(1)},
     {"a.srt@10000"}},
    {"changed meanwhile by a writer unseen: awaited 2 s more",
     {step(D::make, "a.srt"), on(created, "a.srt"), later(1000), step(D::make, "a.srt"), later(1000), later(1999),
      later(1)},
     {"a.srt@4000"}},
    {"closed after writing while another writer holds it: awaited until that one lets go",
     {step(D::make, "a.srt"), step(D::hold_open, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"),
      later(2000), later(2000), step(D::let_go, "a.srt"), later(2000)},
     {"a.srt@6000"}},
    {"moved in: at once, even while open for writing",
     {step(D::make, "a.srt"), step(D::hold_open, "a.srt"), on(moved_in, "a.srt"), later(3000)},
     {"a.srt@0"}},
    {"a folder, a FIFO: at once on their creation",
     {step(D::make_folder, "d"), on(created, "d"), step(D::make_fifo, "f"), on(created, "f"), later(3000)},
     {"d/@0", "f@0"}},
    {"gone before a close: nothing; unknown: nothing",
     {on(created, "gone.srt"), on(closed_after_writing, "gone.srt"), on(opened, "x.srt"), later(3000)},
     {}},
    {"written again: handed over again, each time",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"), step(D::make, "a.srt"),
      on(closed_after_writing, "a.srt"), later(3000)},
     {"a.srt@0", "a.srt@0"}},
    {"removed or moved away: withdrawn, and never handed over",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(deleted, "a.srt"), step(D::make, "b.srt"), on(created, "b.srt"),
      on(closed_after_writing, "b.srt"), later(10), on(moved_out, "b.srt"), later(3000)},
     {"-a.srt@0", "b.srt@0", "-b.srt@10"}},
    {"touched after its hand-over: again 2 s after a change, never when unchanged",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"), on(attributes_changed, "a.srt"),
      later(3000), step(D::touch, "a.srt"), on(attributes_changed, "a.srt"), later(1999), later(1)},
     {"a.srt@0", "a.srt@5000"}},
    {"there before: left alone when read or its notice changes nothing; a file made anew under its name is new",
     {on(opened, "old.srt"), on(closed_unwritten, "old.srt"), on(attributes_changed, "old.srt"), later(3000),
      step(D::remove, "renewed.srt"), on(deleted, "renewed.srt"), step(D::make, "renewed.srt"),
      on(created, "renewed.srt"), on(closed_after_writing, "renewed.srt"), later(3000)},
     {"-renewed.srt@3000", "renewed.srt@3000"},
     {{"old.srt", 100}, {"renewed.srt", 100}}},
    {"there before: taken at once written again, 2 s after a touch, and then like any file handed over",
     {on(closed_after_writing, "written.srt"), step(D::touch, "touched.srt"), on(attributes_changed, "touched.srt"),
      later(1999), later(1), on(attributes_changed, "touched.srt"), later(3000), step(D::touch, "written.srt"),
      on(attributes_changed, "written.srt"), later(2000)},
     {"written.srt@0", "touched.srt@2000", "written.srt@7000"},
     {{"written.srt", 100}, {"touched.srt", 100}}},
    {"not wanted: never, however it comes",
     {step(D::make, "a.txt"), on(created, "a.txt"), on(closed_after_writing, "a.txt"), on(moved_in, "a.txt"),
      later(3000)},
     {}},
    {"with a settling time, a file closed after writing waits that long",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"), later(499), later(1)},
     {"a.srt@500"},
     {},
     ExistingFiles::left_alone,
     500ms},
    {"notices lost: a file unseen or changed since start is awaited, one handed over or there before and unchanged "
     "is not",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"), step(D::make, "b.srt"),
      step(D::touch, "changed.srt"), step(D::rescan), later(1999), later(1)},
     {"a.srt@0", "b.srt@2000", "changed.srt@2000"},
     {{"old.srt", 100}, {"changed.srt", 100}}},
    {"swept: a file no notice told is taken once found unchanged at two walks in a row, and never twice",
     {step(D::make, "a.srt"), step(D::sweep), later(500), step(D::sweep), later(500), step(D::sweep), step(D::sweep)},
     {"a.srt@500"}},
    {"swept: a file changed between two walks waits for the next one; one gone is forgotten",
     {step(D::make, "a.srt"), step(D::make, "gone.srt"), step(D::sweep), step(D::make, "a.srt"),
      step(D::remove, "gone.srt"), later(500), step(D::sweep), later(500), step(D::sweep)},
     {"a.srt@1000"}},
    {"swept: files there before, handed over, awaited by notices or not wanted are left alone",
     {step(D::make, "told.srt"), on(created, "told.srt"), on(closed_after_writing, "told.srt"),
      step(D::make, "open.srt"), on(created, "open.srt"), on(opened, "open.srt"), step(D::make, "notes.txt"),
      step(D::make_folder, "d"), step(D::sweep), later(500), step(D::sweep)},
     {"told.srt@0"},
     {{"old.srt", 100}}},
    {"asked again: handed over at the next walk if unchanged, and once; changed or never handed over, by the "
     "walks' own rule",
     {step(D::make, "a.srt"), on(created, "a.srt"), on(closed_after_writing, "a.srt"), step(D::make, "b.srt"),
      on(created, "b.srt"), on(closed_after_writing, "b.srt"), step(D::again, "a.srt"), step(D::again, "b.srt"),
      step(D::make, "c.srt"), step(D::again, "c.srt"), step(D::make, "b.srt"), later(500), step(D::sweep), later(500),
      step(D::sweep), step(D::sweep)},
     {"a.srt@0", "b.srt@0", "a.srt@500", "b.srt@1000", "c.srt@1000"}},
    {"swept with a settling time: a file changed within it waits, though unchanged between walks",
     {step(D::make, "a.srt"), step(D::sweep), later(500), step(D::sweep)},
     {},
     {},
     ExistingFiles::left_alone,
     60000ms},
    {"existing files taken: oldest first, a recent one once left alone",
     {later(1999), later(1)},
     {"older.srt@0", "old.srt@0", "recent.srt@2000"},
     {{"old.srt", 100}, {"recent.srt", 0}, {"older.srt", 200}, {"notes.txt", 300}},
     ExistingFiles::taken},
};

// Plays one case in its constructor, in a temporary folder of its own, after which the log can be
// compared. Files are real and their times come from the system, but the clock Arrivals is given
// moves only with the later steps.
class Scenario {
public:
    // The order matters: the files of before must exist, with their dates set, when Arrivals is
    // made, as that is when it takes stock of the folder. The steps come after.
    explicit Scenario(const Case& c) {
        for (const Before& b : c.before) {
            write_file(in(b.name), "1");
            set_modified(b.name, std::chrono::system_clock::now() - std::chrono::seconds(b.seconds_ago));
        }
        timespec start{};  // every file made above is older than watching
        ::clock_gettime(CLOCK_REALTIME, &start);
        // Moving the start a second ahead also covers a file modified just now, and the change
        // times of the files, which utimensat sets to the present whatever modification time it is
        // given.
        ++start.tv_sec;
        // May already push to the log: with ExistingFiles::taken the old files are expected at 0,
        // before any step has run.
        arrivals_.emplace(folder_.path().string(), log_, c.settle, start, c.existing, t0_);
        for (const Step& s : c.steps) run(s);
    }
    const Log& log() const { return log_; }
    std::size_t left_alone() const { return arrivals_->left_alone(); }

private:
    std::string in(const std::string& name) const { return folder_ / name; }
    // Used for the waits only. It cannot be compared with the dates of files, which are on the
    // system's clock.
    Clock::time_point now() const { return t0_ + std::chrono::milliseconds(log_.elapsed_ms); }

    // A function of its own returning void, because the ASSERT macros of GoogleTest cannot be used
    // in a constructor. A failure leaves this function only, and the steps that follow still run.
    void set_modified(const std::string& name, std::chrono::system_clock::time_point when) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        // The first element is the access time, left as it is by UTIME_OMIT; the second is the
        // modification time, split into seconds and nanoseconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, in(name).c_str(), times, 0), 0);
    }

    void run(const Step& s) {
        switch (s.what) {
            case Step::Do::event:
                // Whether it is a folder is read from the disk at that moment. For a name already
                // gone the answer is false, not an exception, so a deleted event may follow a
                // remove step.
                return arrivals_->on_event(s.event, s.name, std::filesystem::is_directory(in(s.name)), now());
            case Step::Do::later:
                // Time jumps, then there is a single look: later(2000) twice makes two looks,
                // while later(4000) would make one.
                log_.elapsed_ms += s.ms;
                return arrivals_->hand_over_settled(now());
            case Step::Do::make:
                // Changes the disk only. Arrivals hears nothing of it unless the case adds an
                // event with on(), which is how an unseen writer is played.
                return write_file(in(s.name), std::string(++writes_, 'x'));
            case Step::Do::make_folder:
                std::filesystem::create_directory(in(s.name));
                return;
            case Step::Do::make_fifo:
                ASSERT_EQ(::mkfifo(in(s.name).c_str(), 0600), 0);
                return;
            case Step::Do::touch:
                // An hour back differs from the dates the cases give their files, at most 300
                // seconds old, so the touch shows as a change.
                return set_modified(s.name, std::chrono::system_clock::now() - std::chrono::hours(1));
            case Step::Do::remove:
                // Like make, tells Arrivals nothing: the case adds the deleted event, or leaves
                // the next sweep to find the file gone.
                std::filesystem::remove(in(s.name));
                return;
            case Step::Do::hold_open:
                // A real descriptor open for writing, kept without an event. Arrivals has to find
                // the writer by itself: in the row that uses it with a close, the looks at 2000
                // and 4000 hand nothing over.
                held_[s.name].reset(::open(in(s.name).c_str(), O_WRONLY | O_CLOEXEC));
                ASSERT_TRUE(held_[s.name].valid());
                return;
            case Step::Do::let_go:
                // Destroying the descriptor closes the file, again without an event, so the
                // hand-over comes at the next look, at 6000 in that row.
                held_.erase(s.name);
                return;
            case Step::Do::rescan:
                return arrivals_->rescan(now());
            case Step::Do::again:
                // Only noted here, and given to Arrivals with the next sweep. There a.srt,
                // unchanged since its hand-over, goes at the first walk, at 500; b.srt, rewritten
                // meanwhile, and c.srt, never handed over, need two walks alike and go at 1000.
                again_.insert(s.name);
                return;
            case Step::Do::sweep: {
                std::vector<std::string> folders;
                // The exchange passes the names on and leaves the set empty, so that each request
                // counts for one walk and a later sweep does not repeat it.
                arrivals_->sweep(now(), folders, std::exchange(again_, {}));
                swept_folders_.insert(swept_folders_.end(), folders.begin(), folders.end());
                return;
            }
        }
    }

    // Members are destroyed from last to first: the open descriptors and Arrivals go before the
    // log it pushes to and the folder it looks at, so these two must stay declared above it.
    test_support::TempDir folder_;
    Log log_;
    const Clock::time_point t0_ = Clock::now();
    // Optional because it can be made only once the files and the start time are ready, in the
    // body of the constructor.
    std::optional<Arrivals> arrivals_;
    std::map<std::string, FileDescriptor> held_;
    std::vector<std::string> swept_folders_;
    std::set<std::string> again_;  // for the next sweep
    int writes_ = 0;               // each writing has another size, so that it shows
};

TEST(Arrivals, EachSequenceOfEventsHandsOverWhatItShould) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rule);
        // The whole script has run when this line is done.
        const Scenario scenario(c);
        EXPECT_EQ(scenario.log().entries, c.expected);
    }
}

TEST(Arrivals, FilesThereBeforeAreCountedWhenWantedAndTheWaitIsTold) {
    // A case with no steps, only files there before. The text file is not wanted, so two of the
    // three count.
    const Scenario before({"", {}, {}, {{"a.srt", 10}, {"b.srt", 10}, {"notes.txt", 10}}});
    EXPECT_EQ(before.left_alone(), 2u);

    test_support::TempDir folder;
    Log log;
    const Clock::time_point t0 = Clock::now();
    // The folder is still empty, so nothing is awaited at first.
    Arrivals arrivals(folder.path().string(), log, 0ms, timespec{}, ExistingFiles::left_alone, t0);
    EXPECT_EQ(arrivals.next_timeout(t0), -1);  // nothing awaited: no wake-up
    write_file(folder / "a.srt", "1");
    arrivals.on_event(created, "a.srt", false, t0);
    // The wait began at 0 and ends at 2000, so 1500 ms remain at 500.
    EXPECT_EQ(arrivals.next_timeout(t0 + 500ms), 1500);
    arrivals.on_event(opened, "a.srt", false, t0 + 500ms);
    EXPECT_EQ(arrivals.next_timeout(t0 + 500ms), -1);  // open: only its close can make it ready
    arrivals.on_event(closed_unwritten, "a.srt", false, t0 + 600ms);
    // The close starts a full 2 s again, whatever had passed before the file was opened.
    EXPECT_EQ(arrivals.next_timeout(t0 + 600ms), 2000);
    // The wait ended at 2600. An overdue file gives 0 and not a negative number, since -1 means
    // that there is nothing to wake up for.
    EXPECT_EQ(arrivals.next_timeout(t0 + 9s), 0);
}

}  // namespace
}  // namespace platform
