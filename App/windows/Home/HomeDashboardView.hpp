// The Home screen: greeting, today's figures, upcoming events and the recent dictations.
#pragma once

#include <Home/HomeModel.hpp>
#include <Home/DictationControl.hpp>

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace sayvelo {

class RecentTranscriptionRow;

/// Lays out what its `HomeModel` holds and reloads it when built and whenever dictation returns
/// to idle (without a dictation control it only loads once). Rows copy to the clipboard. Main
/// thread only; owned by its Qt parent; borrows the dictation control, which must outlive it.
class HomeDashboardView : public QWidget {
    Q_OBJECT
public:
    HomeDashboardView(std::shared_ptr<HomeData> data, ThreadPool &pool, MainQueue &mainQueue,
                      Clock &clock, DictationControl *dictation, QWidget *parent = nullptr,
                      LocaleSettings locale = {});
    ~HomeDashboardView() override;

    HomeModel &model() { return *m_model; }
    std::vector<RecentTranscriptionRow *> rows() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QWidget *greetingHeader();
    QWidget *heroCard();
    QWidget *upcomingBlock();
    QWidget *recentBlock();

    std::unique_ptr<HomeModel> m_model;
    DictationControl *m_dictation;
    DictationControl::ObserverId m_observer = 0;
    QWidget *m_blocks = nullptr;
    QVBoxLayout *m_blocksLayout = nullptr;
    std::map<std::string, RecentTranscriptionRow *> m_rows;
    bool m_wasShown = false;
};

} // namespace sayvelo
