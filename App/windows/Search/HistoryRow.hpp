// A compact read-only row for one past dictation: its text, when it was made and by which engine.
#pragma once

#include <Support/LocaleDates.hpp>

#include <PersistenceKit/TranscriptionRecord.hpp>

#include <QWidget>

namespace sayvelo {

class AppClock;
class ElidedLabel;

/// The text on at most two lines, then "<relative time> · <engine>" in the small secondary
/// style; the relative time is worked out against `clock` whenever the row is drawn. No
/// actions. Main thread only; owned by its Qt parent; borrows the clock.
class HistoryRow : public QWidget {
    Q_OBJECT
public:
    HistoryRow(TranscriptionRecord record, const AppClock &clock, QWidget *parent = nullptr,
               LocaleSettings locale = {});

    ElidedLabel *textLabel() const { return m_text; }
    ElidedLabel *detailLabel() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TranscriptionRecord m_record;
    const AppClock &m_clock;
    LocaleSettings m_locale;
    ElidedLabel *m_text;
    ElidedLabel *m_detail;
};

} // namespace sayvelo
