// Several associations file into one "image.db" at once, each over its own connection.

#include "archive_index_fixture.h"

#include "StopSignal.h"
#include "sqlite3pp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace archive_index_test {
namespace {

// Eight writers of 500 instances each give 4000 image rows, while all writers share the 40 series,
// 20 studies and 10 patients.
constexpr int writers = 8;
constexpr int instancesPerWriter = 500;

// Instance k of every writer lands in series k % 40, whose study is series % 20 and
// whose patient is study % 10: all writers race to create the same rows.
std::string seriesUid(int k) { return "9.2." + std::to_string(k % 40); }
// Because 10 divides 20 and 20 divides 40, the chain is consistent. For example, k = 57 gives
// series 9.2.17, study 9.1.17 and patient P7, and so does every k with the same k % 40.
std::string studyUid(int k) { return "9.1." + std::to_string(k % 40 % 20); }
std::string patientId(int k) { return "P" + std::to_string(k % 40 % 20 % 10); }

// Gathers error texts from all threads under a mutex, so the checks run on the main thread after
// the joins.
class Failures {
public:
    void add(const std::string& failure)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back(failure);
    }
    // Read only after every thread has been joined.
    std::vector<std::string> all() const { return failures_; }

private:
    std::mutex mutex_;
    std::vector<std::string> failures_;
};

TEST(ArchiveIndexConcurrency, EightWritersIndexEveryInstanceOnceWithoutDuplicates)
{
    TempFolder folder;
    // This connection is opened on the main thread and then used only by the reader thread.
    DcmSQLiteDatabase reader(OFFilename(folder.path().c_str()));
    Failures failures;
    // Counts writers still running. The decrement is outside the try, so a writer that stopped on
    // an exception also lets the reader finish.
    std::atomic<int> writersLeft{writers};

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            try {
                // Each writer opens its own connection, so the contention is between connections
                // on one file.
                DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
                for (int k = 0; k < instancesPerWriter; ++k) {
                    const std::string sop = "9.3." + std::to_string(w) + "." + std::to_string(k);
                    store(index,
                          instance(patientId(k), "NAME^" + patientId(k), studyUid(k), seriesUid(k), sop,
                                   k % 2 == 0 ? "CT" : "MR"),
                          "/archive/" + sop);
                }
            } catch (const std::exception& error) {
                failures.add("writer: " + std::string(error.what()));
            }
            --writersLeft;
        });
    }
    // Queries run meanwhile on another connection and must wait, not fail.
    threads.emplace_back([&] {
        try {
            while (writersLeft > 0) {
                // The empty values request the study UIDs and their modalities. A busy error that
                // outlasted the wait would throw here and be recorded.
                reader.find({{DCM_StudyInstanceUID, ""}, {DCM_ModalitiesInStudy, ""}}, STUDY_LEVEL,
                            STUDY_LEVEL, IMAGE_LEVEL);
            }
        } catch (const std::exception& error) {
            failures.add("reader: " + std::string(error.what()));
        }
    });
    for (std::thread& thread : threads) thread.join();

    // Comparing against an empty vector prints every recorded failure when the check fails.
    EXPECT_EQ(failures.all(), std::vector<std::string>{});
    // Exact counts show that the racing writers each found or created the shared rows without
    // duplicating any.
    EXPECT_EQ(count(folder.database(), "patient"), "10");
    EXPECT_EQ(count(folder.database(), "study"), "20");
    EXPECT_EQ(count(folder.database(), "series"), "40");
    EXPECT_EQ(count(folder.database(), "image"), std::to_string(writers * instancesPerWriter));

    // Every instance hangs under the series, study and patient its data set named.
    const Rows chains = readRows(folder.database(),
                                 "SELECT image.SOPInstanceUID, series.SeriesInstanceUID, "
                                 "study.StudyInstanceUID, patient.PatientID FROM image "
                                 "JOIN series ON series.id = image.referenceId "
                                 "JOIN study ON study.id = series.referenceId "
                                 "JOIN patient ON patient.id = study.referenceId");
    ASSERT_EQ(chains.size(), static_cast<size_t>(writers * instancesPerWriter));
    for (const auto& chain : chains) {
        const int k = std::stoi(chain[0].substr(chain[0].rfind('.') + 1));
        ASSERT_EQ(chain, (std::vector<std::string>{chain[0], seriesUid(k), studyUid(k), patientId(k)}));
    }
}

TEST(ArchiveIndexConcurrency, StatementsWaitForAnotherConnectionsLock)
{
    TempFolder folder;
    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()));
    store(index, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"), "/a");

    sqlite3* blocker = nullptr;
    // A raw connection, outside the wrappers, holds the lock here.
    ASSERT_EQ(sqlite3_open(folder.database().c_str(), &blocker), SQLITE_OK);
    // The lock is held for about 300 ms, so the store and the find below must wait through the
    // busy handling rather than fail.
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([blocker] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    });

    EXPECT_NO_THROW(store(index, instance("P2", "ROE^JANE", "2.1", "2.1.1", "2.1.1.1"), "/b"));
    EXPECT_EQ(index.find({{DCM_PatientID, ""}}, PATIENT_LEVEL, PATIENT_LEVEL, IMAGE_LEVEL).size(), 2u);
    release.join();
    sqlite3_close(blocker);
}

// A stopped server does not wait for another program that holds the write lock (it may
// hold it for ever), but does for a connection of its own, which holds it for one instance.
TEST(ArchiveIndexConcurrency, AStopEndsTheWaitForAnotherProgramsLockOnly)
{
    TempFolder folder;
    StopSignal stop;
    // The stop signal goes to the index, which can end a lock wait once the signal is raised.
    DcmSQLiteDatabase index(OFFilename(folder.path().c_str()), &stop);
    store(index, instance("P1", "DOE^JOHN", "1.1", "1.1.1", "1.1.1.1"), "/a");

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folder.database().c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, on a connection outside this process's transaction
    // counter.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread raise([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.raise();
    });
    const auto started = std::chrono::steady_clock::now();
    // The store is still waiting when the stop is raised about 300 ms later, and it fails with
    // database_error.
    EXPECT_THROW(store(index, instance("P2", "ROE^JANE", "2.1", "2.1.1", "2.1.1.1"), "/b"),
                 sqlite3pp::database_error);
    // Far below the 30-s wait that would end it otherwise.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    raise.join();
    // Frees the lock, so the second half starts on an unlocked file.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    sqlite3pp::database ours(folder.database().c_str(), SQLITE_OPEN_READWRITE);
    // Held through sqlite3pp::transaction, so this lock is counted by writersInProcess, unlike the
    // raw connection above.
    auto held = std::make_unique<sqlite3pp::transaction>(ours, sqlite3pp::transaction::mode::immediate);
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Destroying the uncommitted transaction rolls it back and lowers the counter, which lets
        // the waiting store go on.
        held.reset();
    });
    // The stop is still raised from the first half, so the two halves differ only in who holds the
    // lock.
    EXPECT_NO_THROW(store(index, instance("P3", "POE^JIM", "3.1", "3.1.1", "3.1.1.1"), "/c"));
    release.join();
    // Two images, P1's and P3's; P2's store failed.
    EXPECT_EQ(count(folder.database(), "image"), "2");
}

}  // namespace
}  // namespace archive_index_test
