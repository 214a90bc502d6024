// One frame of the dictation panel in each phase, the clock moving on by one display frame
// (1/60 s) between frames as it does on screen, so the wave, the ribbon and the mascot move.
//   Frame/<phase>   the view painted into an image of the panel's size, as Qt paints it into
//                   the window's backing store (cleared to transparent first)
//   Window/<phase>  one repaint of the shown panel, as its frame timer asks for it, including
//                   the copy to the X server (only with a display: inside scripts/test-env)
#include <DesignSystem/AnimationClock.hpp>
#include <Dictation/DictationState.hpp>
#include <Overlays/DictationOverlayPanel.hpp>
#include <Overlays/DictationOverlayView.hpp>
#include <Overlays/FloatingPanel.hpp>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace sayvelo;

constexpr double kFrameSeconds = 1.0 / 60;

struct Phase {
    const char *name;
    DictationState state;
    std::vector<float> rms;
};

const std::vector<Phase> &phases()
{
    static const std::vector<Phase> all = {
        {"recording",
         DictationState::recording(),
         {-30, -22, -14, -10, -12, -9, -11, -16, -13, -10, -12, -14}},
        {"transcribing", DictationState::transcribing(), {-40}},
        {"pasting", DictationState::pasting(), {}},
        {"error", DictationState::error("No microphone found."), {}},
        {"warmingUp", DictationState::warmingUp(), {}},
    };
    return all;
}

// Levels that keep moving while recording, as the coordinator's history does: one new level
// every other frame, so the ribbon's thickness changes like it does under a voice.
void feedLevels(DictationOverlayView &view, const Phase &phase, int frame)
{
    if (phase.state != DictationState::recording() || frame % 2 != 0) {
        return;
    }
    std::vector<float> rms = view.rms();
    rms.erase(rms.begin());
    rms.push_back(-8.f - float((frame / 2) % 17));
    view.setRms(std::move(rms));
}

void frameIntoImage(benchmark::State &state, const Phase &phase)
{
    ManualAnimationClock clock;
    DictationOverlayView view(nullptr, &clock);
    view.resize(540, 82);
    view.setState(phase.state);
    view.setRms(phase.rms);
    clock.advance(1); // past the change of look
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        clock.advance(kFrameSeconds);
        feedLevels(view, phase, frame++);
        image.fill(Qt::transparent);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void frameOnScreen(benchmark::State &state, const Phase &phase)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display: run inside scripts/test-env");
        return;
    }
    ManualAnimationClock clock;
    DictationOverlayPanel panel(&clock);
    auto *view = new DictationOverlayView(nullptr, &clock);
    panel.setContent(view);
    view->setState(phase.state);
    view->setRms(phase.rms);
    panel.show();
    clock.advance(1);
    if (!QTest::qWaitForWindowExposed(&panel.panel())) {
        state.SkipWithError("the panel was not shown");
        return;
    }
    QCoreApplication::processEvents();
    int frame = 0;
    for (auto _ : state) {
        clock.advance(kFrameSeconds);
        feedLevels(*view, phase, frame++);
        view->repaint(view->animatedRegion());
    }
    panel.hide();
    clock.advance(1);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (const Phase &phase : phases()) {
        benchmark::RegisterBenchmark(("Frame/" + std::string(phase.name)).c_str(),
                                     [&phase](benchmark::State &s) { frameIntoImage(s, phase); })
            ->Unit(benchmark::kMicrosecond);
    }
    for (const Phase &phase : phases()) {
        benchmark::RegisterBenchmark(("Window/" + std::string(phase.name)).c_str(),
                                     [&phase](benchmark::State &s) { frameOnScreen(s, phase); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
