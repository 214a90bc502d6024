// Times a hybrid note search (full text plus 300-dimension vectors) at 1k, 10k and 100k notes:
// once the vector store's in-memory copy is in step (the steady state), as the first search
// after the store is opened and as the first after another connection wrote the table (both
// while the copy loads in the background), and over a store that keeps no copy and scans the
// table each time (the plain path, which no search may be slower than). Beside them, two floors
// over the same vectors: a loop that reads them from the table, and a raw loop over one
// contiguous array. At the end it sums up the figures at 100k notes, the steady search over the
// raw loop (goal: at most 3), how long the copy takes to load and the heap it takes.
#include <VectorKit/DeterministicEmbedder.hpp>
#include <VectorKit/HybridSearch.hpp>
#include <VectorKit/VectorMath.hpp>
#include <VectorKit/VectorStore.hpp>

#include <Core/AppClock.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/Uuid.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <TestSupport/TempDir.hpp>

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace sayvelo {
namespace {

constexpr int kDimension = 300;
constexpr int kLargest = 100000;
const char *const kWords[] = {"meeting", "groceries", "project", "invoice", "travel",
                              "recipe",  "budget",    "garden",  "music",   "training"};
const char *const kQuery = "garden budget";

struct Corpus {
    test::TempDir dir;
    FixedClock clock{std::chrono::system_clock::now()};
    std::unique_ptr<Database> database;
    std::unique_ptr<NotesStore> notes;
    DeterministicEmbedder embedder{kDimension};
    // As many workers as the application's pool, for the searches' semantic legs, and the
    // worker of its own the application gives the copy's loads.
    ThreadPool pool{4};
    ThreadPool loader{1};
    std::unique_ptr<VectorStore> vectors;
    std::unique_ptr<HybridSearch> search;
    /// A store over the same table that keeps no copy, and the search over it.
    std::unique_ptr<VectorStore> plainVectors;
    std::unique_ptr<HybridSearch> plainSearch;

    explicit Corpus(int count)
    {
        database = std::make_unique<Database>(dir.file("tolvane.sqlite"));
        notes = std::make_unique<NotesStore>(*database, clock);
        plainVectors = std::make_unique<VectorStore>(*database, "note_embeddings", clock);
        plainVectors->ensureSchema(kDimension);
        std::mt19937 random(42);
        std::normal_distribution<float> normal;
        const std::string now = DateCodec::format(std::chrono::system_clock::now());
        database->writer().write([&](SQLite::Database &db) {
            SQLite::Statement note(db,
                                   "INSERT INTO notes (id, title, content_markdown, created_at, "
                                   "updated_at) VALUES (?, ?, ?, ?, ?)");
            SQLite::Statement vector(db, "INSERT INTO note_embeddings VALUES (?, ?, ?, ?)");
            for (int i = 0; i < count; ++i) {
                const std::string id = Uuid::random().lowercaseString();
                note.bind(1, id);
                note.bind(2, std::string("Note about ") + kWords[i % 10]);
                note.bind(3, std::string("Some text on ") + kWords[(i * 7) % 10] + " and " +
                                 kWords[(i * 3) % 10] + ".");
                note.bind(4, now);
                note.bind(5, now);
                note.exec();
                note.reset();
                Vector v(kDimension);
                for (auto &x : v) {
                    x = normal(random);
                }
                const std::string blob = VectorMath::encode(VectorMath::l2Normalised(v));
                vector.bind(1, id);
                vector.bind(2, kDimension);
                vector.bind(3, blob.data(), static_cast<int>(blob.size()));
                vector.bind(4, now);
                vector.exec();
                vector.reset();
            }
        });
        plainSearch =
            std::make_unique<HybridSearch>(*notes, *plainVectors, embedder, 60, 0.3f, pool);
        openStore();
        vectors->awaitLoadsForTesting();
    }

    /// A new vector store with its search, as the application makes them after opening the
    /// database; its copy starts loading at once.
    void openStore()
    {
        search.reset();
        vectors.reset();
        vectors = std::make_unique<VectorStore>(*database, "note_embeddings", clock, &loader);
        search = std::make_unique<HybridSearch>(*notes, *vectors, embedder, 60, 0.3f, pool);
    }

    /// Rewrites one stored vector with its own bytes through a connection of its own, as
    /// another program would: nothing changes but the table's change count.
    void writeFromElsewhere()
    {
        SQLite::Database other(dir.file("tolvane.sqlite").string(), SQLite::OPEN_READWRITE, 5000);
        other.exec("UPDATE note_embeddings SET vector = vector WHERE rowid = (SELECT MIN(rowid) "
                   "FROM note_embeddings)");
    }
};

Corpus &corpus(int count)
{
    static std::map<int, std::unique_ptr<Corpus>> corpora;
    auto &entry = corpora[count];
    if (!entry) {
        entry = std::make_unique<Corpus>(count);
    }
    return *entry;
}

// Every keystroke's search once the copy is in step.
void BM_HybridSearch(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    c.vectors->awaitLoadsForTesting();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.search->search(kQuery, 8));
    }
}

/// Times one search per iteration, each after `before` (not timed) has brought the copy out of
/// step.
template <typename Before> void timeSearchAfter(benchmark::State &state, Before before)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        before(c);
        state.ResumeTiming();
        benchmark::DoNotOptimize(c.search->search(kQuery, 8));
    }
}

// The first search after the store is opened, while its copy loads.
void BM_FirstSearchAfterOpening(benchmark::State &state)
{
    timeSearchAfter(state, [](Corpus &c) { c.openStore(); });
}

// The first search after another connection wrote the table, while the copy loads again.
void BM_FirstSearchAfterAForeignWrite(benchmark::State &state)
{
    timeSearchAfter(state, [](Corpus &c) {
        c.vectors->awaitLoadsForTesting();
        c.writeFromElsewhere();
    });
}

// How long after opening the copy is ready, that is how long searches scan the table meanwhile.
void BM_LoadAfterOpening(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        c.openStore();
        c.vectors->awaitLoadsForTesting();
    }
}

// The plain path: every search scans the table.
void BM_HybridSearchPlainScan(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    c.vectors->awaitLoadsForTesting();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.plainSearch->search(kQuery, 8));
    }
}

// The semantic leg alone: the store's search over its in-memory copy.
void BM_VectorSearch(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    c.vectors->awaitLoadsForTesting();
    const Vector query = *c.embedder.embed(kQuery);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.vectors->search(query, 16, 0.3f));
    }
}

// A floor for the plain path: read every stored vector from the table and score it.
void BM_PlainScan(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    c.vectors->awaitLoadsForTesting();
    const Vector query = *c.embedder.embed(kQuery);
    for (auto _ : state) {
        float best = -2.0f;
        c.database->writer().read([&](SQLite::Database &db) {
            SQLite::Statement scan(db, "SELECT id, vector FROM note_embeddings");
            while (scan.executeStep()) {
                const auto column = scan.getColumn(1);
                const auto *floats = static_cast<const float *>(column.getBlob());
                float dot = 0.0f;
                for (int i = 0; i < kDimension; ++i) {
                    dot += floats[i] * query[static_cast<std::size_t>(i)];
                }
                best = std::max(best, dot);
            }
        });
        benchmark::DoNotOptimize(best);
    }
}

// The floor: a plain loop over one contiguous array of the same vectors, one thread.
void BM_RawScan(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    const Vector query = *c.embedder.embed(kQuery);
    std::vector<float> matrix;
    c.database->writer().read([&](SQLite::Database &db) {
        SQLite::Statement scan(db, "SELECT vector FROM note_embeddings");
        while (scan.executeStep()) {
            const auto column = scan.getColumn(0);
            const auto *floats = static_cast<const float *>(column.getBlob());
            matrix.insert(matrix.end(), floats, floats + kDimension);
        }
    });
    const std::size_t rows = matrix.size() / kDimension;
    for (auto _ : state) {
        float best = -2.0f;
        for (std::size_t r = 0; r < rows; ++r) {
            const float *row = matrix.data() + r * kDimension;
            float dot = 0.0f;
            for (int i = 0; i < kDimension; ++i) {
                dot += row[i] * query[static_cast<std::size_t>(i)];
            }
            best = std::max(best, dot);
        }
        benchmark::DoNotOptimize(best);
    }
}

// The semantic leg runs on the pool, so the searches are timed by the clock, not by the
// calling thread's processor time.
BENCHMARK(BM_HybridSearch)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FirstSearchAfterOpening)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FirstSearchAfterAForeignWrite)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadAfterOpening)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HybridSearchPlainScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(kLargest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VectorSearch)->Arg(1000)->Arg(10000)->Arg(kLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScan)->Arg(1000)->Arg(10000)->Arg(kLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScan)->Arg(1000)->Arg(10000)->Arg(kLargest)->Unit(benchmark::kMillisecond);

/// Heap in use, small blocks and mapped ones alike.
double heapMiB()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/// What holding the copy of the largest corpus adds to the heap: a store is opened and loaded,
/// and closed again, around one reading each.
void reportCopyMemory(std::ostream &out)
{
    auto &c = corpus(kLargest);
    c.search.reset();
    c.vectors.reset();
    malloc_trim(0);
    const double without = heapMiB();
    c.openStore();
    c.vectors->awaitLoadsForTesting();
    const double with = heapMiB();
    const double vectorsAndNorms =
        static_cast<double>(kLargest) * (kDimension + 1) * sizeof(float) / (1024.0 * 1024.0);
    out << "copy at " << kLargest << " notes of " << kDimension
        << " dimensions: " << (with - without)
        << " MiB of heap (the vectors and their norms: " << vectorsAndNorms << " MiB)\n";
}

} // namespace
} // namespace sayvelo

namespace {

/// The console table, then the figures at 100k notes: the medians when the run has
/// repetitions, else the one measurement of each.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) {
                continue;
            }
            // "BM_Name/100000", with "/real_time" after it for the searches timed by the clock.
            std::string name = run.run_name.str();
            const std::string realTime = "/real_time";
            if (name.ends_with(realTime)) {
                name.resize(name.size() - realTime.size());
            }
            const std::string size = "/" + std::to_string(sayvelo::kLargest);
            if (!name.ends_with(size)) {
                continue;
            }
            name.resize(name.size() - size.size());
            Time &time = m_times[name];
            if (median || !time.median) {
                time = {run.GetAdjustedRealTime(), median};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto &out = GetOutputStream();
        const auto ms = [&](const char *name) {
            const auto found = m_times.find(name);
            return found == m_times.end() ? 0.0 : found->second.value;
        };
        if (m_times.empty()) {
            return; // the largest corpus was not asked for
        }
        out << "hybrid search at " << sayvelo::kLargest << " notes of " << sayvelo::kDimension
            << " dimensions, ms:\n";
        const std::pair<const char *, const char *> rows[] = {
            {"first search after opening", "BM_FirstSearchAfterOpening"},
            {"first search after a write from another connection",
             "BM_FirstSearchAfterAForeignWrite"},
            {"steady state (the copy in step)", "BM_HybridSearch"},
            {"plain scan (a store without a copy)", "BM_HybridSearchPlainScan"},
            {"(the copy is ready after opening in)", "BM_LoadAfterOpening"},
        };
        for (const auto &[label, name] : rows) {
            if (ms(name) > 0.0) {
                out << "  " << label << ": " << ms(name) << "\n";
            }
        }
        if (ms("BM_HybridSearch") > 0.0 && ms("BM_RawScan") > 0.0) {
            out << "steady hybrid search / raw scan: " << ms("BM_HybridSearch") / ms("BM_RawScan")
                << " (goal: at most 3)\n";
        }
        sayvelo::reportCopyMemory(out);
    }

private:
    struct Time {
        double value = 0.0;
        bool median = false;
    };
    std::map<std::string, Time> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
