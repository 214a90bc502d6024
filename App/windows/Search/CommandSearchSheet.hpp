// The search-everything sheet: one field, note and dictation hits, Return opens the first.
#pragma once

#include <Search/SearchController.hpp>
#include <Support/LocaleDates.hpp>

#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace sayvelo {

class Clock;
class ElidedLabel;
class MainQueue;
class SearchServices;
class ThreadPool;

/// A 640 × 460 sheet over its own `SearchController`. It puts focus into its field when shown;
/// picking a hit calls `navigate` once, then `close`; Close and Return without hits only call
/// `close`. Hits and texts are plain text. Main thread only; owned by its Qt parent (the
/// presenter builds a new sheet for every presentation).
class CommandSearchSheet : public QWidget {
    Q_OBJECT
public:
    using Navigate = std::function<void(const NavigationTarget &)>;

    CommandSearchSheet(std::shared_ptr<SearchServices> services, ThreadPool &pool, MainQueue &mainQueue,
                       Clock &clock, Navigate navigate, std::function<void()> close,
                       QWidget *parent = nullptr, LocaleSettings locale = {});
    ~CommandSearchSheet() override;

    SearchController &controller() { return *m_controller; }
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildResults();
    void refreshEmptyState();

    std::unique_ptr<SearchController> m_controller;
    LocaleSettings m_locale;
    QLineEdit *m_field = nullptr;
    QStackedWidget *m_content = nullptr;
    ElidedLabel *m_emptyTitle = nullptr;
    ElidedLabel *m_emptySubtitle = nullptr;
    QWidget *m_results = nullptr;
    QVBoxLayout *m_resultsLayout = nullptr;
};

} // namespace sayvelo
