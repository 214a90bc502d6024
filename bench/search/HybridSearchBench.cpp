// Times a hybrid note search (full text plus a scan of 300-dimension vectors) at 1k, 10k and
// 100k notes beside two floors over the same vectors: a scan that reads them from the table,
// and a raw loop over one contiguous array of them. The search should stay within three times
// the raw loop at 100k notes; the ratio is printed at the end.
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

#include <unistd.h>

namespace sayvelo {
namespace {

constexpr int kDimension = 300;
const char *const kWords[] = {"meeting", "groceries", "project", "invoice", "travel", "recipe",
                              "budget", "garden", "music", "training"};

struct Corpus {
    test::TempDir dir;
    FixedClock clock{std::chrono::system_clock::now()};
    std::unique_ptr<Database> database;
    std::unique_ptr<NotesStore> notes;
    std::unique_ptr<VectorStore> vectors;
    DeterministicEmbedder embedder{kDimension};
    ThreadPool pool{2};
    std::unique_ptr<HybridSearch> search;

    explicit Corpus(int count)
    {
        database = std::make_unique<Database>(dir.file("tolvane.sqlite"));
        notes = std::make_unique<NotesStore>(*database, clock);
        vectors = std::make_unique<VectorStore>(*database, "note_embeddings", clock);
        vectors->ensureSchema(kDimension);
        std::mt19937 random(42);
        std::normal_distribution<float> normal;
        const std::string now = DateCodec::format(std::chrono::system_clock::now());
        database->writer().write([&](SQLite::Database &db) {
            SQLite::Statement note(db, "INSERT INTO notes (id, title, content_markdown, created_at, "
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
        search = std::make_unique<HybridSearch>(*notes, *vectors, embedder, 60, 0.3f, pool);
        // The vectors were written behind the store's back, so its first search reads the
        // table; that happens once per run, not per keystroke, and stays out of the timings.
        (void)search->search("garden budget", 8);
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

void BM_HybridSearch(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.search->search("garden budget", 8));
    }
}

// The semantic leg alone: the store's search over its in-memory copy.
void BM_VectorSearch(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    const Vector query = *c.embedder.embed("garden budget");
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.vectors->search(query, 16, 0.3f));
    }
}

// What every search used to do: read every stored vector from the table and score it.
void BM_PlainScan(benchmark::State &state)
{
    auto &c = corpus(static_cast<int>(state.range(0)));
    const Vector query = *c.embedder.embed("garden budget");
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
    const Vector query = *c.embedder.embed("garden budget");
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

BENCHMARK(BM_HybridSearch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSearch)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace sayvelo

namespace {

/// The console table, then the hybrid search's time over the raw loop's at 100k notes: the
/// medians when the run has repetitions, else the one measurement of each.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) {
                continue;
            }
            const std::string name = run.run_name.str();
            Time *time = name == "BM_HybridSearch/100000" ? &m_hybrid
                         : name == "BM_RawScan/100000"    ? &m_raw
                                                          : nullptr;
            if (time && (median || !time->median)) {
                *time = {run.GetAdjustedRealTime(), median};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_hybrid.value > 0.0 && m_raw.value > 0.0) {
            GetOutputStream() << "hybrid search / raw scan at 100k notes: "
                              << m_hybrid.value / m_raw.value << " (goal: at most 3)\n";
        }
    }

private:
    struct Time {
        double value = 0.0;
        bool median = false;
    };
    Time m_hybrid;
    Time m_raw;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
