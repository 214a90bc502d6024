// Transcription saves per second on a real database file, and full-text search time over
// 100,000 transcriptions. Targets: at least 5,000 saves/s; search under 10 ms at the median.
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace sayvelo;

/// A database file in a fresh folder under $TMPDIR, removed with the object.
class BenchDatabase {
public:
    BenchDatabase()
    {
        const auto base = std::filesystem::temp_directory_path();
        // The process id separates concurrent runs and the counter separates objects within one
        // run, so no two share a folder.
        m_dir = base / ("sayvelo-bench-db-" + std::to_string(::getpid()) + "-" +
                        std::to_string(s_counter++));
        std::filesystem::create_directories(m_dir);
        m_database = std::make_unique<Database>(m_dir / "tolvane.sqlite");
    }
    ~BenchDatabase()
    {
        // The database goes first, so its file is no longer in use when the folder is deleted. The
        // error code overload keeps a failed removal from throwing out of the destructor.
        m_database.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    Database &database() { return *m_database; }

private:
    static inline int s_counter = 0;
    std::filesystem::path m_dir;
    std::unique_ptr<Database> m_database;
};

/// Dictation-like text: twelve words drawn from a vocabulary of 2,000 made-up words.
class TextMaker {
public:
    // The closing "x" keeps one word from being a prefix of another: "word1x" does not begin
    // "word12x", though "word1" would.
    std::string word(int index) const { return "word" + std::to_string(index) + "x"; }
    std::string sentence()
    {
        std::string text;
        for (int i = 0; i < 12; ++i) {
            text += word(m_pick(m_random)) + (i == 11 ? "." : " ");
        }
        return text;
    }

private:
    // The fixed seed makes every new TextMaker repeat the same sentences, so runs compare like
    // with like.
    std::mt19937 m_random{42};
    std::uniform_int_distribution<int> m_pick{0, 1999};
};

TranscriptionRecord makeRecord(std::int64_t n, std::string text)
{
    // The number is zero-padded to twelve digits, so 42 ends the id in 000000000042; distinct n
    // give distinct ids, with timestamps one second apart.
    return TranscriptionRecord{.id = fmt::format("00000000-0000-4000-8000-{:012}", n),
                               .timestamp = Instant{std::chrono::seconds(1'700'000'000 + n)},
                               .text = std::move(text),
                               .originalText = std::nullopt,
                               .durationSeconds = 4.2,
                               .backend = "whisper",
                               .language = "en",
                               .error = std::nullopt};
}

void BM_Save(benchmark::State &state)
{
    // The library may call this function several times while it settles on an iteration count.
    // Each call gets an empty database, so n can restart at 0 without repeating an id.
    BenchDatabase db;
    TranscriptionsStore store(db.database());
    TextMaker maker;
    std::int64_t n = 0;
    for (auto _ : state) {
        store.save(makeRecord(n++, maker.sentence()));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["saves_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall time is used so that waiting on the disk counts towards the rate; CPU time would leave it
// out.
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

void BM_Search100k(benchmark::State &state)
{
    // Static, so the costly fill happens once, on the first call and before its timed loop, and
    // the later repetitions search the same rows.
    static BenchDatabase db;
    static const bool filled = [] {
        TextMaker maker;
        // One transaction for the fill: the saves themselves are measured by BM_Save.
        db.database().writer().write([&](SQLite::Database &connection) {
            // Prepared once and reused for all rows, which spares parsing the SQL 100,000 times.
            SQLite::Statement insert(connection,
                                     "INSERT INTO transcriptions (id, timestamp, text, "
                                     "duration_seconds, backend) VALUES (?, ?, ?, 4.2, 'whisper')");
            for (std::int64_t n = 0; n < 100'000; ++n) {
                const auto record = makeRecord(n, maker.sentence());
                insert.bind(1, record.id);
                insert.bind(2, "2026-01-01 00:00:00." + std::to_string(n % 1000));
                insert.bind(3, record.text);
                insert.exec();
                // A finished statement must be reset before it can be bound and run again.
                insert.reset();
            }
        });
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    TranscriptionsStore store(db.database());
    TextMaker maker;
    int query = 0;
    for (auto _ : state) {
        // The query changes on each iteration and wraps after 2,000, so one repeated search does
        // not decide the result.
        auto found = store.search(maker.word(query++ % 2000) + "s", 50);
        benchmark::DoNotOptimize(found);
    }
}
// Five repetitions reported as aggregates provide the median that the target is stated in.
BENCHMARK(BM_Search100k)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
